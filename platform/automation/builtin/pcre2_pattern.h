// The compiled form of a pattern of the script language on PCRE2's 16-bit library with JIT, for
// the regular-expression object (regexp_automation.h): its search for the first or every match,
// and the expansion of a replacement template over a match. The only code that includes pcre2.h.
//
// A search whose backtracking runs away is stopped by the engine's limits and fails; it never
// hangs the caller. Each thread keeps the patterns it compiled last; a compiled pattern is used
// only on the thread that got it, by one search at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::platform::regexp_engine {

// Where one match lies: [start, end) of the whole match and of each group, in UTF-16 units.
struct MatchSpan {
  std::size_t start;
  std::size_t end;
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;  // group 1 first
};

// A pattern compiled with its switches; what it holds is the backend's own.
class CompiledExpression;

// The compiled form of `pattern` read with its switches; null when the pattern is not valid or
// the engine cannot take it.
std::shared_ptr<CompiledExpression> CompiledFor(const std::u16string& pattern, bool ignoreCase,
                                                bool multiline);

// Every match from the start of `subject` (only the first unless `global`); nothing when a
// search fails, such as one stopped by a limit.
std::optional<std::vector<MatchSpan>> FindMatches(CompiledExpression& expression,
                                                  std::u16string_view subject, bool global);

// Appends the replacement for one match: "$$", "$&", "$`", "$'" and "$n" / "$nn" (two digits
// when that group exists, else one digit when that one does); every other "$" is literal, and a
// group that took no part gives nothing.
void AppendReplacement(std::u16string& out, std::u16string_view replacement,
                       std::u16string_view subject, const MatchSpan& match);

}  // namespace vantorel::platform::regexp_engine
