#include "platform/automation/builtin/pcre2_pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/builtin/script_pattern_translation.h"
#include "platform/codepage/ascii.h"

namespace vantorel::platform::regexp_engine {
namespace {

// Bounds on one search. The match limit stops runaway backtracking in the JIT and the interpreter
// alike (a few tens of milliseconds of JIT work); the depth and heap limits bound the
// interpreter, which runs when the JIT is missing or its stack is too small. A plain loop such as
// "(?:a|b)*c" still succeeds on a few hundred thousand units.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::uint32_t kHeapLimitKibibytes = 128 * 1024;
constexpr PCRE2_SIZE kJitStackStart = PCRE2_SIZE{32} * 1024;
constexpr PCRE2_SIZE kJitStackMax = PCRE2_SIZE{16} * 1024 * 1024;

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct JitStackDeleter {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

PCRE2_SPTR Units(std::u16string_view text) {
  return reinterpret_cast<PCRE2_SPTR>(text.data());
}

enum class SearchOutcome { kFound, kNotFound, kFailed };

}  // namespace

// The code with the match context (limits and JIT stack) and the match data that its searches
// share, made once for the pattern rather than at every search.
class CompiledExpression {
 public:
  // Null when the pattern is not valid or the engine cannot take it.
  static std::unique_ptr<CompiledExpression> Compile(std::u16string_view pattern, bool ignoreCase,
                                                     bool multiline) {
    const std::optional<std::u16string> translated =
        TranslateScriptPattern(pattern, ignoreCase, multiline);
    if (!translated) return nullptr;
    // PCRE2_UCP without PCRE2_UTF: units are matched one by one (lone surrogates included) while
    // case folding follows Unicode. \w and the like never reach PCRE2, so UCP does not widen them.
    const std::uint32_t options = PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF |
                                  (ignoreCase ? PCRE2_CASELESS : 0);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(
        Units(*translated), translated->size(), options, &error, &errorOffset, nullptr));
    if (!code) return nullptr;

    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(
        pcre2_match_context_create(nullptr));
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!context || !data) return nullptr;
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);
    pcre2_set_heap_limit(context.get(), kHeapLimitKibibytes);

    // Without the JIT (or its stack) the interpreter serves; the results are the same.
    std::unique_ptr<pcre2_jit_stack, JitStackDeleter> jitStack;
    if (pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0) {
      jitStack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
      if (jitStack) pcre2_jit_stack_assign(context.get(), nullptr, jitStack.get());
    }
    return std::unique_ptr<CompiledExpression>(new CompiledExpression(
        std::move(code), std::move(context), std::move(data), std::move(jitStack)));
  }

  // Every match from the start of `subject` (only the first unless `global`); nothing when a
  // search fails, such as one stopped by a limit.
  std::optional<std::vector<MatchSpan>> FindMatches(std::u16string_view subject, bool global) {
    std::vector<MatchSpan> matches;
    std::size_t start = 0;
    while (start <= subject.size()) {
      switch (Search(subject, start)) {
        case SearchOutcome::kFailed:
          return std::nullopt;
        case SearchOutcome::kNotFound:
          return matches;
        case SearchOutcome::kFound:
          break;
      }
      matches.push_back(LastMatch());
      if (!global) break;
      const MatchSpan& match = matches.back();
      // After an empty match the next search starts one unit further on.
      start = match.end == match.start ? match.end + 1 : match.end;
    }
    return matches;
  }

 private:
  CompiledExpression(std::unique_ptr<pcre2_code, CodeDeleter> code,
                     std::unique_ptr<pcre2_match_context, MatchContextDeleter> context,
                     std::unique_ptr<pcre2_match_data, MatchDataDeleter> data,
                     std::unique_ptr<pcre2_jit_stack, JitStackDeleter> jitStack)
      : code_(std::move(code)),
        context_(std::move(context)),
        data_(std::move(data)),
        jitStack_(std::move(jitStack)) {}

  SearchOutcome Search(std::u16string_view subject, std::size_t start) {
    int result = pcre2_match(code_.get(), Units(subject), subject.size(), start, 0, data_.get(),
                             context_.get());
    if (result == PCRE2_ERROR_JIT_STACKLIMIT) {
      // Deep but not runaway: the interpreter keeps its frames on the heap, within its limits.
      result = pcre2_match(code_.get(), Units(subject), subject.size(), start, PCRE2_NO_JIT,
                           data_.get(), context_.get());
    }
    if (result == PCRE2_ERROR_NOMATCH) return SearchOutcome::kNotFound;
    return result < 0 ? SearchOutcome::kFailed : SearchOutcome::kFound;
  }

  MatchSpan LastMatch() const {
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data_.get());
    const std::uint32_t pairs = pcre2_get_ovector_count(data_.get());
    MatchSpan match{offsets[0], offsets[1], {}};
    for (std::uint32_t group = 1; group < pairs; ++group) {
      const PCRE2_SIZE groupStart = offsets[std::size_t{2} * group];
      const PCRE2_SIZE groupEnd = offsets[std::size_t{2} * group + 1];
      if (groupStart == PCRE2_UNSET) {
        match.groups.emplace_back(std::nullopt);
      } else {
        match.groups.emplace_back(std::in_place, groupStart, groupEnd);
      }
    }
    return match;
  }

  std::unique_ptr<pcre2_code, CodeDeleter> code_;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context_;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data_;
  std::unique_ptr<pcre2_jit_stack, JitStackDeleter> jitStack_;  // referred to by context_
};

// Compiling (and JIT-compiling) costs far more than running the result over a page head, and the
// page-access routine runs the same charset pattern on every request, so each thread keeps the
// expressions it used last. An entry is used by one search at a time: searches run to completion
// on their thread before anything else does.
std::shared_ptr<CompiledExpression> CompiledFor(const std::u16string& pattern, bool ignoreCase,
                                                bool multiline) {
  struct Entry {
    std::u16string pattern;
    bool ignoreCase;
    bool multiline;
    std::shared_ptr<CompiledExpression> compiled;  // null for a pattern that is not valid
  };
  constexpr std::size_t kCachedExpressions = 8;
  thread_local std::vector<Entry> recent;  // most recently used first
  for (auto it = recent.begin(); it != recent.end(); ++it) {
    if (it->ignoreCase == ignoreCase && it->multiline == multiline && it->pattern == pattern) {
      std::rotate(recent.begin(), it, it + 1);
      return recent.front().compiled;
    }
  }
  std::shared_ptr<CompiledExpression> compiled =
      CompiledExpression::Compile(pattern, ignoreCase, multiline);
  if (recent.size() == kCachedExpressions) recent.pop_back();
  recent.insert(recent.begin(), Entry{pattern, ignoreCase, multiline, compiled});
  return compiled;
}

std::optional<std::vector<MatchSpan>> FindMatches(CompiledExpression& expression,
                                                  std::u16string_view subject, bool global) {
  return expression.FindMatches(subject, global);
}

void AppendReplacement(std::u16string& out, std::u16string_view replacement,
                       std::u16string_view subject, const MatchSpan& match) {
  const auto group = [&](std::size_t number) {
    const auto& span = match.groups[number - 1];
    if (span) out.append(subject.substr(span->first, span->second - span->first));
  };
  const std::size_t groupCount = match.groups.size();
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    const char16_t c = replacement[i];
    if (c != u'$' || i + 1 == replacement.size()) {
      out += c;
      continue;
    }
    const char16_t next = replacement[i + 1];
    if (next == u'$') {
      out += u'$';
      ++i;
    } else if (next == u'&') {
      out.append(subject.substr(match.start, match.end - match.start));
      ++i;
    } else if (next == u'`') {
      out.append(subject.substr(0, match.start));
      ++i;
    } else if (next == u'\'') {
      out.append(subject.substr(match.end));
      ++i;
    } else if (IsAsciiDigit(next)) {
      const std::size_t one = next - u'0';
      const std::size_t two = i + 2 < replacement.size() && IsAsciiDigit(replacement[i + 2])
                                  ? one * 10 + (replacement[i + 2] - u'0')
                                  : 0;
      if (two >= 1 && two <= groupCount) {
        group(two);
        i += 2;
      } else if (one >= 1 && one <= groupCount) {
        group(one);
        ++i;
      } else {
        out += c;
      }
    } else {
      out += c;
    }
  }
}

}  // namespace vantorel::platform::regexp_engine
