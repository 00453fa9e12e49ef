#pragma once

#include "records/RecordFields.h"

#include <cstdint>

// One entry of the keyboard's user dictionary: a word it learned from the user's typing
// (UserKey alone), or a text replacement (UserKey the shortcut typed, Phrase what it becomes).
class DynamicDictionary {
    TORVANE_SHARED_VALUE_FIELD_OF_RECORD(std::int32_t, SlNo, setSlNo, 0)
    TORVANE_TEXT_FIELD_OF_RECORD(UserKey, setUserKey)
    TORVANE_TEXT_FIELD_OF_RECORD(Phrase, setPhrase)
};
