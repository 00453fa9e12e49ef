// The window's texts in the chosen language: the menu, the icon bar and the tab buttons, the
// footer's buttons, and the refresh of every view when the language changes.
#include "ui/MainMenu.h"

#include "config/LanguageConfig.h"
#include "records/BrimleyAppDelegate.h"
#include "ui/Dialogs.h"
#include "ui/HomeScreen.h"
#include "ui/NamedWidgets.h"
#include "ui/OwnWidgets.h"
#include "ui/TitleAdapters.h"
#include "ui/ToolkitTexts.h"

using TitleAdapters::ApplyTitle;
using TitleAdapters::kBlack;
using TitleAdapters::kWhite;
using TitleAdapters::SetText;
using TitleAdapters::ToQString;
namespace TH = TitleHelpers;

using NamedWidgets::Named;
using NamedWidgets::Texts;

namespace {

constexpr TitleColor kWhiteTitle = kWhite;

}  // namespace

// Each tab in captions_ must have a UiTab entry with a caption, as both are dereferenced without a
// check; the icon control gets the same text for its tooltip and accessible name.
void MainMenu::setTabButtonTitle() {
    LanguageConfig& texts = Texts();
    for (auto& [tab, caption] : captions_) {
        const UiTab* entry = UiTabFor(tab);
        const QString text = ToQString(texts.text(*entry->caption));
        caption->setText(text);
        SMNSbutton* control = iconControls_[tab];
        control->tooltipString = text;
        control->whatsAppText = ToQString(texts.CommonWhatsApp());
        control->setAccessibleName(text);
    }
    // The buttons of the other screens name their screen.
    const std::pair<TabTag, OptString> names[] = {
        {TabTag::TabTagDashboard, texts.TabSummary()},     {TabTag::TabTagDeviceInfo, texts.TabDeviceInfo()},
        {TabTag::TabTagApps, texts.TabApplications()},     {TabTag::TabTagDictionary, texts.TabUserDictionary()},
        {TabTag::TabTagMap, texts.TabMaps()},              {TabTag::TabTagSkype, texts.TabSkype()},
        {TabTag::TabTagIMessage, texts.TabIMessage()},     {TabTag::TabTagFaceTime, texts.TabFaceTime()},
        {TabTag::TabTagAccounts, texts.TabAccounts()},     {TabTag::TabTagKeychain, texts.TabKeychain()},
    };
    // Only tabs whose button tabButton finds get a tooltip and accessible name; a missing button
    // is passed over.
    for (const auto& [tab, text] : names)
        if (QToolButton* button = tabButton(tab)) {
            button->setToolTip(ToQString(text));
            button->setAccessibleName(ToQString(text));
        }
    TitleAdapters::SetPlaceholder(_searchField, texts.CommonSearch());
    SetText(showonlydeleteddata, texts.ShowOnlyDeletedData());
    ApplyTitle(btnApp, TH::setButtonTitleForWithPadding(texts.btnSendDataText(), kWhiteTitle, 14.0f, 10));
    btnApp->setToolTip(ToQString(texts.btnSendDataText()));
    SetText(recoveringText, texts.LoadingDataPanelControlViewMainText());
    // The loading label is found by its object name inside viewRecovery and is left alone when
    // absent.
    if (auto* loading = viewRecovery->findChild<QLabel*>("loadingText"))
        SetText(loading, texts.LoadingDataPanelControlViewMainText());
    ApplyTitle(stopRecovery, TH::setButtonTitleForWithPadding(texts.CommonCancel(), kWhiteTitle, 14.0f, 8));
    stopRecovery->setToolTip(ToQString(texts.CommonCancel()));
    ApplyTitle(btnExport, TH::setButtonTitleForWithPadding(texts.btnExportDataText(), kWhiteTitle, 14.0f, 8));
    btnExport->setToolTip(ToQString(texts.btnExportDataText()));
    ApplyTitle(btnNewScan, TH::setButtonTitleFor(texts.CommonStartScan(), kWhiteTitle));
    ApplyTitle(btnStart, TH::setButtonTitleFor(texts.CommonStartScan(), kWhiteTitle));
    ApplyTitle(btnExportPhotos, TH::setButtonTitleFor(texts.CommonExport(), kWhiteTitle));
    // Runs after every tooltip above is set, once for each icon control.
    for (auto& [tab, control] : iconControls_) control->addHoverEventForButton();
}

void MainMenu::setMenuItemsName() {
    LanguageConfig& texts = Texts();
    ApplyTitle(btnHelpMenu, TH::setButtonTitleFor(texts.MenuItemHelp(), kWhiteTitle));
    ApplyTitle(btnShare, TH::setButtonTitleFor(texts.MenuItemShare(), kWhiteTitle));
    ApplyTitle(btnFeedBack, TH::setButtonTitleFor(texts.MenuItemFeedback(), kWhiteTitle));
    ApplyTitle(btnAbout, TH::setButtonTitleFor(texts.MenuItemAbout(), kWhiteTitle));
    ApplyTitle(btnuserGuide, TH::setButtonTitleFor(texts.MenuItemUserGuide(), kWhiteTitle));
    ApplyTitle(btnChangLanguage, TH::setButtonTitleFor(texts.MenuItemChangeLanguage(), kWhiteTitle));
    ApplyTitle(btnUpdate, TH::setButtonTitleFor(texts.MenuItemCheckForUpdates(), kWhiteTitle));
    // Appended to each button's own style sheet instead of replacing it, so colours set by
    // ApplyTitle stay.
    for (QPushButton* entry : {btnHelpMenu, btnShare, btnFeedBack, btnAbout, btnuserGuide, btnChangLanguage, btnUpdate})
        entry->setStyleSheet(entry->styleSheet() + QStringLiteral(" text-align: left;"));
    ApplyTitle(camera, TH::setButtonTitleFor(texts.colCameraRoll(), kBlack));
    camera->setToolTip(ToQString(texts.colCameraRoll()));
    ApplyTitle(otherPictures, TH::setButtonTitleFor(texts.colPhotoStream(), kBlack));
    otherPictures->setToolTip(ToQString(texts.colPhotoStream()));
    for (QPushButton* source : {camera, otherPictures}) source->setProperty("iconOnly", true);
    tickAllCameraPhoto_->setText(ToQString(texts.CommonSelect()));
    // Resized after the new texts are in, so the menu box fits labels longer or shorter than
    // before.
    boxMenu->adjustSize();
    setTabButtonTitle();
    refreshTabButtons();
}

void MainMenu::UpdateAllViewsOnLanguageChange() {
    // Toolkit texts are reloaded before anything else is retitled.
    ToolkitTexts::load();
    if (infoReaderViewController) infoReaderViewController->setLanguageForOutlates();
    setMenuItemsName();
    setTabButtonTitle();
    // The small windows still open (the report, the feedback, the device help...) follow too.
    for (QDialog* dialog : findChildren<QDialog*>())
        if (auto* small = dynamic_cast<SmallDialog*>(dialog)) small->windowDidLoad();
    // The screens of the results read their texts when they are made: they are made again, and
    // the open one comes back with its search and its filter. The home screen stays in place.
    const TabTag open = static_cast<TabTag>(record_.tabItem.load());
    // A screen is reopened only when the results screen is showing and the open tab has a UiTab
    // entry.
    const bool reopen = record_.PresentScreen == ToCode(ScreenState::ScreenResults) && UiTabFor(open);
    // The search text and the list's segment are read now, before the screens holding them are
    // destroyed.
    const QString searched = _searchField->text();
    int segment = -1;
    if (auto* list = dynamic_cast<ListScreen*>(viewController_.data()); list && list->segmentedControl)
        segment = list->segmentedControl->selectedSegment();
    // The current child is taken out of the view unless it is the info reader, which is kept.
    if (currentChild_ != infoReaderViewController) takeFromChildView();
    viewController_ = nullptr;
    for (auto& [tab, screen] : screens_)
        if (screen) screen->deleteLater();
    screens_.clear();
    if (!reopen) return;
    // The stored tab is cleared before reselecting, so the selection of `open` starts from no tab.
    record_.tabItem = 0;
    onTabSelectionChanged(open);
    // The segment is restored by a click, so its handlers run, and only when the new screen opened
    // on another segment.
    if (auto* list = dynamic_cast<ListScreen*>(viewController_.data());
        list && list->segmentedControl && segment >= 0 && list->segmentedControl->selectedSegment() != segment)
        list->segmentedControl->segment(segment)->click();
    // The search is restored only when there was one and the new screen shows the search field.
    if (!searched.isEmpty() && !_searchField->isHidden()) _searchField->setText(searched);
}

void MainMenu::showLanWindow() {
    hideMenus();
    // The window gets UpdateAllViewsOnLanguageChange as its callback, so a new language retitles
    // every view.
    openSingle<LangaugeWindowController>(lanWindow, [this] { UpdateAllViewsOnLanguageChange(); }, this);
}
