// The translation of a pattern of the script language into PCRE2's syntax, for the
// regular-expression object (regexp_automation.h, which says how a pattern is read).
//
// The result matches what the script language's pattern matches, unit by unit, when PCRE2
// compiles it without PCRE2_UTF and with PCRE2_UCP, PCRE2_DOLLAR_ENDONLY, PCRE2_MATCH_UNSET_BACKREF
// and, under IgnoreCase, PCRE2_CASELESS; it relies on no other reading of escapes or line ends by
// PCRE2. Pure function; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::platform::regexp_engine {

// The PCRE2 pattern; nothing when `pattern` is not valid in the script language.
std::optional<std::u16string> TranslateScriptPattern(std::u16string_view pattern, bool ignoreCase,
                                                     bool multiline);

}  // namespace vantorel::platform::regexp_engine
