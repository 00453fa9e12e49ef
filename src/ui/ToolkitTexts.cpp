/*
 * Installs a Qt translator for Qt's own built-in texts, such as standard dialogs and panels,
 * chosen by the locale set in LanguageConfig, and remembers which locale it installed. load()
 * always removes the earlier translator first, so it can be called again after the language
 * changes. locale() then reports the installed locale, and it is empty when none is installed.
 */
#include "ui/ToolkitTexts.h"

#include "common/Log.h"
#include "config/LanguageConfig.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>
#include <memory>

namespace {

// Owns the installed translator. QCoreApplication keeps only a pointer to it, so it must live
// until it is removed again.
std::unique_ptr<QTranslator> gTranslator;
// Set only after a successful install, so it stays empty whenever gTranslator is null.
QString gLocale;

}  // namespace

namespace ToolkitTexts {

// Returns true only when a translator was loaded and installed. When it returns false, any earlier
// translator has already been removed.
bool load() {
    if (gTranslator) {
        QCoreApplication::removeTranslator(gTranslator.get());
        gTranslator.reset();
        gLocale.clear();
    }
    const QString wanted = QString::fromStdString(LanguageConfig::sharedObject().LanguageLocale().value_or("")).trimmed();
    // A locale is letters and an underscore ("de", "pt_BR"); English needs no translation.
    static const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_");
    // Rejects anything outside kLetters, such as "pt-BR" with a hyphen, "../x" or a space, so that
    // the name can only point to a file inside Qt's folder.
    if (wanted.isEmpty() || wanted == QLatin1String("en") ||
        !std::all_of(wanted.begin(), wanted.end(), [](QChar c) { return kLetters.contains(c); }))
        return false;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "pt_BR", for example, asks for qtbase_pt_BR from Qt's translations folder.
    if (!translator->load(QStringLiteral("qtbase_") + wanted, folder)) {
        Log::Warning("window: no Qt translation qtbase_" + wanted.toStdString() + " in " +
                     folder.toStdString() + "; Qt's own panels stay in English");
        return false;
    }
    // The object keeps its address when the unique_ptr is moved, so the pointer that was installed
    // stays valid.
    QCoreApplication::installTranslator(translator.get());
    gTranslator = std::move(translator);
    gLocale = wanted;
    return true;
}

QString locale() {
    return gLocale;
}

}  // namespace ToolkitTexts
