#include "platform/automation/regexp_automation.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage/ascii.h"

namespace vantorel::platform {
namespace {

// ---------------------------------------------------------------------------------------------
// Sets of UTF-16 units, for the escape classes and the bracketed classes of a pattern.

struct UnitRange {
  char16_t first;
  char16_t last;
};
using UnitSet = std::vector<UnitRange>;

constexpr UnitRange kDigits[] = {{u'0', u'9'}};
constexpr UnitRange kWordCharacters[] = {{u'0', u'9'}, {u'A', u'Z'}, {u'_', u'_'}, {u'a', u'z'}};
constexpr UnitRange kLineTerminators[] = {{u'\n', u'\n'}, {u'\r', u'\r'}, {0x2028, 0x2029}};
// The script language's white space (tab, vertical tab, form feed, the space separators and the
// byte order mark) together with its line terminators.
constexpr UnitRange kWhiteSpace[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};

UnitSet MakeSet(std::span<const UnitRange> ranges) {
  return UnitSet(ranges.begin(), ranges.end());
}

// Sorts the ranges and merges the ones that overlap or touch.
UnitSet Normalized(UnitSet set) {
  std::sort(set.begin(), set.end(),
            [](const UnitRange& a, const UnitRange& b) { return a.first < b.first; });
  UnitSet merged;
  for (const UnitRange& range : set) {
    if (!merged.empty() && range.first <= static_cast<std::uint32_t>(merged.back().last) + 1) {
      merged.back().last = std::max(merged.back().last, range.last);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

UnitSet Complement(std::span<const UnitRange> ranges) {
  UnitSet complement;
  std::uint32_t next = 0;
  for (const UnitRange& range : Normalized(MakeSet(ranges))) {
    if (range.first > next) {
      complement.push_back({static_cast<char16_t>(next), static_cast<char16_t>(range.first - 1)});
    }
    next = static_cast<std::uint32_t>(range.last) + 1;
  }
  if (next <= 0xFFFF) complement.push_back({static_cast<char16_t>(next), 0xFFFF});
  return complement;
}

void AppendUnitEscape(std::u16string& out, char16_t unit) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  out += u"\\x{";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const char16_t digit = kHex[(unit >> shift) & 0xF];
    if (started || digit != u'0' || shift == 0) {
      out += digit;
      started = true;
    }
  }
  out += u'}';
}

// "[...]" or "[^...]" over the ranges, every bound written as a hexadecimal escape so that no
// unit can take a special meaning inside the class.
std::u16string Bracket(const UnitSet& set, bool negated) {
  std::u16string out = negated ? u"[^" : u"[";
  for (const UnitRange& range : set) {
    AppendUnitEscape(out, range.first);
    if (range.last != range.first) {
      out += u'-';
      AppendUnitEscape(out, range.last);
    }
  }
  out += u']';
  return out;
}

// The number of capturing groups in a pattern of the script language: every "(" that is not
// escaped, not inside a class and not followed by "?". Back-references are told from octal
// escapes by this count, which covers groups further on as well.
int CountCapturingGroups(std::u16string_view pattern) {
  int count = 0;
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (c == u'\\') {
      ++i;
    } else if (inClass) {
      inClass = c != u']';
    } else if (c == u'[') {
      inClass = true;
    } else if (c == u'(' && (i + 1 == pattern.size() || pattern[i + 1] != u'?')) {
      ++count;
    }
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// Translation of a pattern of the script language into PCRE2's syntax.
//
// The output never relies on PCRE2's reading of the script language's escapes or on its newline
// convention:
// literal units other than ASCII letters and digits become \x{...}, the escape classes become
// explicit classes, and "^", "$" (with Multiline) and "\b" become lookarounds over the script
// language's line terminators and word characters. The escape classes are wrapped in (?-i:...)
// under IgnoreCase, because Unicode case folding would otherwise let "\w" match the long s or the
// Kelvin sign (whose other cases are ASCII).
class PatternTranslator {
 public:
  PatternTranslator(std::u16string_view source, bool ignoreCase, bool multiline)
      : source_(source),
        ignoreCase_(ignoreCase),
        multiline_(multiline),
        groupCount_(CountCapturingGroups(source)) {}

  // The PCRE2 pattern; nothing when the pattern is not valid in the script language.
  std::optional<std::u16string> Translate() {
    while (valid_ && !AtEnd()) TranslateTerm();
    if (!valid_) return std::nullopt;
    return std::move(out_);
  }

 private:
  // What a class escape or a class member stands for: one unit or a set of units.
  struct ClassAtom {
    std::optional<char16_t> unit;
    UnitSet set;
  };

  bool AtEnd() const { return pos_ >= source_.size(); }
  bool NextIs(char16_t c, std::size_t ahead = 0) const {
    return pos_ + ahead < source_.size() && source_[pos_ + ahead] == c;
  }
  char16_t Take() { return source_[pos_++]; }
  void Fail() { valid_ = false; }

  void TranslateTerm() {
    const char16_t c = Take();
    switch (c) {
      case u'\\':
        TranslateEscape();
        return;
      case u'.':
        EmitClass({}, MakeSet(kLineTerminators), /*negated=*/true);
        return;
      case u'^':
        out_ +=
            multiline_ ? u"(?:^|(?<=" + Bracket(MakeSet(kLineTerminators), false) + u"))" : u"^";
        quantifiable_ = false;
        return;
      case u'$':
        // Without Multiline PCRE2_DOLLAR_ENDONLY keeps "$" from matching before a final newline.
        out_ += multiline_ ? u"(?=" + Bracket(MakeSet(kLineTerminators), false) + u"|\\z)" : u"$";
        quantifiable_ = false;
        return;
      case u'(':
        TranslateGroupOpening();
        return;
      case u')':
        out_ += u')';
        quantifiable_ = true;
        return;
      case u'|':
        out_ += u'|';
        quantifiable_ = false;
        return;
      case u'*':
      case u'+':
      case u'?':
        EmitQuantifier(std::u16string(1, c));
        return;
      case u'{':
        if (std::optional<std::u16string> braced = TakeBracedQuantifier()) {
          EmitQuantifier(*braced);
        } else {
          EmitLiteral(c);  // not a quantifier: an ordinary character
        }
        return;
      case u'[':
        TranslateClass();
        return;
      default:
        EmitLiteral(c);  // includes a lone "]" or "}"
        return;
    }
  }

  void TranslateGroupOpening() {
    quantifiable_ = false;
    if (!NextIs(u'?')) {
      out_ += u'(';
      return;
    }
    // Only non-capturing groups and lookaheads; lookbehinds, named groups, comments and
    // option settings are not part of the script language.
    if (NextIs(u':', 1) || NextIs(u'=', 1) || NextIs(u'!', 1)) {
      out_ += u"(?";
      out_ += source_[pos_ + 1];
      pos_ += 2;
      return;
    }
    Fail();
  }

  // `quantifier` is "*", "+", "?" or "{...}"; a "?" after it makes it lazy.
  void EmitQuantifier(const std::u16string& quantifier) {
    if (!quantifiable_) return Fail();  // nothing to repeat, or a quantifier repeated
    out_ += quantifier;
    if (NextIs(u'?')) out_ += Take();
    quantifiable_ = false;
  }

  // After "{": "{n}", "{n,}" or "{n,m}", taken only when it is complete.
  std::optional<std::u16string> TakeBracedQuantifier() {
    std::size_t p = pos_;
    const auto digits = [&] {
      const std::size_t from = p;
      while (p < source_.size() && IsAsciiDigit(source_[p])) ++p;
      return p > from;
    };
    if (!digits()) return std::nullopt;
    if (p < source_.size() && source_[p] == u',') {
      ++p;
      digits();
    }
    if (p >= source_.size() || source_[p] != u'}') return std::nullopt;
    std::u16string quantifier(source_.substr(pos_ - 1, p + 1 - (pos_ - 1)));
    pos_ = p + 1;
    return quantifier;
  }

  void TranslateEscape() {
    if (AtEnd()) return Fail();  // a pattern cannot end in a lone backslash
    const char16_t c = Take();
    switch (c) {
      case u'b':
      case u'B': {
        const std::u16string word = Bracket(MakeSet(kWordCharacters), false);
        out_ +=
            c == u'b'
                ? u"(?-i:(?<=" + word + u")(?!" + word + u")|(?<!" + word + u")(?=" + word + u"))"
                : u"(?-i:(?<=" + word + u")(?=" + word + u")|(?<!" + word + u")(?!" + word + u"))";
        quantifiable_ = false;
        return;
      }
      case u'1':
      case u'2':
      case u'3':
      case u'4':
      case u'5':
      case u'6':
      case u'7':
      case u'8':
      case u'9':
        if (TakeBackReference(c)) return;
        break;
      default:
        break;
    }
    --pos_;
    ClassAtom atom = TakeEscapeAtom(/*inClass=*/false);
    if (!valid_) return;
    if (atom.unit) return EmitLiteral(*atom.unit);
    EmitClass({}, std::move(atom.set), /*negated=*/false);
  }

  // After "\" and a digit 1-9: a back-reference when the number names an existing group.
  bool TakeBackReference(char16_t first) {
    std::size_t p = pos_;
    long number = first - u'0';
    while (p < source_.size() && IsAsciiDigit(source_[p])) {
      number = std::min(number * 10 + (source_[p] - u'0'), 1L << 20);
      ++p;
    }
    if (number > groupCount_) return false;
    pos_ = p;
    std::string digits = std::to_string(number);
    out_ += u"\\g{" + std::u16string(digits.begin(), digits.end()) + u"}";
    quantifiable_ = true;
    return true;
  }

  // An escape after its backslash (pos_ at the escaped character), outside or inside a class.
  ClassAtom TakeEscapeAtom(bool inClass) {
    const char16_t c = Take();
    switch (c) {
      case u'd':
        return {std::nullopt, MakeSet(kDigits)};
      case u'D':
        return {std::nullopt, Complement(kDigits)};
      case u'w':
        return {std::nullopt, MakeSet(kWordCharacters)};
      case u'W':
        return {std::nullopt, Complement(kWordCharacters)};
      case u's':
        return {std::nullopt, MakeSet(kWhiteSpace)};
      case u'S':
        return {std::nullopt, Complement(kWhiteSpace)};
      case u'b':
        return {u'\b', {}};  // only reached inside a class, where it is the backspace
      case u'f':
        return {u'\f', {}};
      case u'n':
        return {u'\n', {}};
      case u'r':
        return {u'\r', {}};
      case u't':
        return {u'\t', {}};
      case u'v':
        return {u'\v', {}};
      case u'c': {
        // A control letter; inside a class digits and "_" serve too. Anything else leaves the
        // backslash as a character of its own and "c" to be read next.
        if (!AtEnd() && (IsAsciiLetter(source_[pos_]) ||
                         (inClass && (IsAsciiDigit(source_[pos_]) || source_[pos_] == u'_')))) {
          return {static_cast<char16_t>(Take() % 32), {}};
        }
        --pos_;
        return {u'\\', {}};
      }
      case u'x':
        return {TakeHexDigits(2).value_or(u'x'), {}};
      case u'u':
        return {TakeHexDigits(4).value_or(u'u'), {}};
      case u'8':
      case u'9':
        return {c, {}};
      default:
        if (IsOctalDigit(c)) return {TakeLegacyOctal(c), {}};
        return {c, {}};  // any other escaped character stands for itself
    }
  }

  std::optional<char16_t> TakeHexDigits(std::size_t count) {
    if (source_.size() - pos_ < count) return std::nullopt;
    char16_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const int digit = HexDigitValue(source_[pos_ + i]);
      if (digit < 0) return std::nullopt;
      value = static_cast<char16_t>(value * 16 + digit);
    }
    pos_ += count;
    return value;
  }

  // "\0" and the octal escapes up to "\377": at most three digits, two when the first is 4-7.
  char16_t TakeLegacyOctal(char16_t first) {
    int value = first - u'0';
    int more = first <= u'3' ? 2 : 1;
    while (more-- > 0 && !AtEnd() && IsOctalDigit(source_[pos_])) {
      value = value * 8 + (Take() - u'0');
    }
    return static_cast<char16_t>(value);
  }

  ClassAtom TakeClassAtom() {
    const char16_t c = Take();
    if (c != u'\\') return {c, {}};
    if (AtEnd()) {
      Fail();
      return {};
    }
    return TakeEscapeAtom(/*inClass=*/true);
  }

  // After "[": members and ranges up to the closing "]". A range whose end is an escape class
  // reads as its members and a literal "-".
  void TranslateClass() {
    const bool negated = NextIs(u'^');
    if (negated) ++pos_;
    UnitSet folded;  // literal units and ranges: these follow IgnoreCase
    UnitSet exact;   // the escape classes: these never fold
    const auto add = [&](const ClassAtom& atom) {
      if (atom.unit) {
        folded.push_back({*atom.unit, *atom.unit});
      } else {
        exact.insert(exact.end(), atom.set.begin(), atom.set.end());
      }
    };
    while (true) {
      if (AtEnd()) return Fail();  // unterminated class
      if (NextIs(u']')) {
        ++pos_;
        break;
      }
      const ClassAtom low = TakeClassAtom();
      if (!valid_) return;
      if (!NextIs(u'-') || NextIs(u']', 1) || pos_ + 1 >= source_.size()) {
        add(low);
        continue;
      }
      ++pos_;  // the "-"
      const ClassAtom high = TakeClassAtom();
      if (!valid_) return;
      if (low.unit && high.unit) {
        if (*low.unit > *high.unit) return Fail();  // range out of order
        folded.push_back({*low.unit, *high.unit});
      } else {
        add(low);
        add({u'-', {}});
        add(high);
      }
    }
    EmitClass(std::move(folded), std::move(exact), negated);
  }

  // One unit matched by a class made of `folded` (which follows IgnoreCase) and `exact` (which
  // does not), or by its complement when `negated`.
  void EmitClass(UnitSet folded, UnitSet exact, bool negated) {
    quantifiable_ = true;
    if (!ignoreCase_) {
      folded.insert(folded.end(), exact.begin(), exact.end());
      exact.clear();
    }
    folded = Normalized(std::move(folded));
    exact = Normalized(std::move(exact));
    if (exact.empty()) {
      // "[]" matches nothing and "[^]" any unit; PCRE2 would read a "]" there as a member.
      out_ += folded.empty() ? Bracket({{0, 0xFFFF}}, !negated) : Bracket(folded, negated);
    } else if (folded.empty()) {
      out_ += u"(?-i:" + Bracket(exact, negated) + u")";
    } else if (!negated) {
      out_ += u"(?:(?-i:" + Bracket(exact, false) + u")|" + Bracket(folded, false) + u")";
    } else {
      out_ += u"(?:(?!(?-i:" + Bracket(exact, false) + u"))" + Bracket(folded, true) + u")";
    }
  }

  void EmitLiteral(char16_t unit) {
    if (IsAsciiAlphanumeric(unit)) {
      out_ += unit;
    } else {
      AppendUnitEscape(out_, unit);
    }
    quantifiable_ = true;
  }

  std::u16string_view source_;
  bool ignoreCase_;
  bool multiline_;
  int groupCount_;
  std::size_t pos_ = 0;
  bool valid_ = true;
  bool quantifiable_ = false;  // whether the last item may take a quantifier
  std::u16string out_;
};

// ---------------------------------------------------------------------------------------------
// The compiled pattern and its search.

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

// Where one match lies: [start, end) of the whole match and of each group, in UTF-16 units.
struct MatchSpan {
  std::size_t start;
  std::size_t end;
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;  // group 1 first
};

enum class SearchOutcome { kFound, kNotFound, kFailed };

class CompiledExpression {
 public:
  // Null when the pattern is not valid or the engine cannot take it.
  static std::unique_ptr<CompiledExpression> Compile(std::u16string_view pattern, bool ignoreCase,
                                                     bool multiline) {
    const std::optional<std::u16string> translated =
        PatternTranslator(pattern, ignoreCase, multiline).Translate();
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

// The compiled form of a pattern with its switches. Compiling (and JIT-compiling) costs far more
// than running the result over a page head, and the page-access routine runs the same charset
// pattern on every request, so each thread keeps the expressions it used last. An entry is used by
// one search at a time: searches run to completion on their thread before anything else does.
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

// Appends the replacement for one match: "$$", "$&", "$`", "$'" and "$n" / "$nn" (two digits
// when that group exists, else one digit when that one does); every other "$" is literal, and a
// group that took no part gives nothing.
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

// ---------------------------------------------------------------------------------------------
// The automation objects.

// The item number of a collection: one numeric argument, rounded to the nearest integer as the
// platform converts a double, inside the collection.
std::optional<std::size_t> ItemIndex(std::span<const AutomationValue> args, std::size_t count) {
  if (args.size() != 1) return std::nullopt;
  const AutomationValue::Kind kind = args[0].GetKind();
  if (kind != AutomationValue::Kind::kInteger && kind != AutomationValue::Kind::kNumber) {
    return std::nullopt;
  }
  const double index = std::nearbyint(args[0].AsNumber());
  if (!(index >= 0) || index >= static_cast<double>(count)) return std::nullopt;
  return static_cast<std::size_t>(index);
}

AutomationValue Count(std::size_t count) {
  return AutomationValue::Number(static_cast<double>(count));
}

// A read-only collection of values: "Count", and "Item" (also the default member).
class ValueCollection final : public AutomationDispatch {
 public:
  explicit ValueCollection(std::vector<AutomationValue> items) : items_(std::move(items)) {}

  std::optional<AutomationValue> Invoke(std::string_view name, InvokeKind kind,
                                        std::span<const AutomationValue> args) override {
    if (kind != InvokeKind::kGet) return std::nullopt;
    if (SameName(name, "Count") && args.empty()) return Count(items_.size());
    if (name.empty() || SameName(name, "Item")) {
      const std::optional<std::size_t> index = ItemIndex(args, items_.size());
      if (index) return items_[*index];
    }
    return std::nullopt;
  }

 private:
  std::vector<AutomationValue> items_;
};

class MatchObject final : public AutomationDispatch {
 public:
  MatchObject(std::u16string_view subject, const MatchSpan& match)
      : value_(subject.substr(match.start, match.end - match.start)), firstIndex_(match.start) {
    std::vector<AutomationValue> captures;
    for (const auto& span : match.groups) {
      captures.push_back(span ? AutomationValue::Wide(std::u16string(
                                    subject.substr(span->first, span->second - span->first)))
                              : AutomationValue());
    }
    subMatches_ = std::make_shared<ValueCollection>(std::move(captures));
  }

  std::optional<AutomationValue> Invoke(std::string_view name, InvokeKind kind,
                                        std::span<const AutomationValue> args) override {
    if (kind != InvokeKind::kGet || !args.empty()) return std::nullopt;
    if (name.empty() || SameName(name, "Value")) return AutomationValue::Wide(value_);
    if (SameName(name, "FirstIndex")) return Count(firstIndex_);
    if (SameName(name, "Length")) return Count(value_.size());
    if (SameName(name, "SubMatches")) return AutomationValue::Object(subMatches_);
    return std::nullopt;
  }

 private:
  std::u16string value_;
  std::size_t firstIndex_;
  std::shared_ptr<ValueCollection> subMatches_;
};

class RegExpObject final : public AutomationDispatch {
 public:
  std::optional<AutomationValue> Invoke(std::string_view name, InvokeKind kind,
                                        std::span<const AutomationValue> args) override {
    if (kind == InvokeKind::kPut) return Put(name, args);
    if (args.empty()) {
      if (SameName(name, "Pattern")) return AutomationValue::Wide(pattern_);
      if (SameName(name, "IgnoreCase")) return AutomationValue::Boolean(ignoreCase_);
      if (SameName(name, "Multiline")) return AutomationValue::Boolean(multiline_);
      if (SameName(name, "Global")) return AutomationValue::Boolean(global_);
    }
    if (SameName(name, "Execute") && args.size() == 1) return Execute(args[0].AsWide());
    if (SameName(name, "Replace") && args.size() == 2) {
      return Replace(args[0].AsWide(), args[1].AsWide());
    }
    return std::nullopt;
  }

 private:
  std::optional<AutomationValue> Put(std::string_view name, std::span<const AutomationValue> args) {
    if (args.size() != 1) return std::nullopt;
    if (SameName(name, "Pattern")) {
      pattern_ = args[0].AsWide();
    } else if (SameName(name, "IgnoreCase")) {
      ignoreCase_ = args[0].AsBoolean();
    } else if (SameName(name, "Multiline")) {
      multiline_ = args[0].AsBoolean();
    } else if (SameName(name, "Global")) {
      global_ = args[0].AsBoolean();
      return AutomationValue();  // not part of the compiled form
    } else {
      return std::nullopt;  // "Singleline" among others: no such property
    }
    compiled_.reset();
    compileTried_ = false;
    return AutomationValue();
  }

  // The compiled form of the current pattern and switches, made at the first search after a
  // change; null when the pattern is not valid.
  CompiledExpression* Compiled() {
    if (!compileTried_) {
      compiled_ = CompiledFor(pattern_, ignoreCase_, multiline_);
      compileTried_ = true;
    }
    return compiled_.get();
  }

  std::optional<AutomationValue> Execute(const std::u16string& subject) {
    CompiledExpression* expression = Compiled();
    if (expression == nullptr) return std::nullopt;
    const std::optional<std::vector<MatchSpan>> matches = expression->FindMatches(subject, global_);
    if (!matches) return std::nullopt;
    std::vector<AutomationValue> items;
    items.reserve(matches->size());
    for (const MatchSpan& match : *matches) {
      items.push_back(AutomationValue::Object(std::make_shared<MatchObject>(subject, match)));
    }
    return AutomationValue::Object(std::make_shared<ValueCollection>(std::move(items)));
  }

  std::optional<AutomationValue> Replace(const std::u16string& subject,
                                         const std::u16string& replacement) {
    CompiledExpression* expression = Compiled();
    if (expression == nullptr) return std::nullopt;
    const std::optional<std::vector<MatchSpan>> matches = expression->FindMatches(subject, global_);
    if (!matches) return std::nullopt;
    std::u16string out;
    std::size_t copied = 0;
    for (const MatchSpan& match : *matches) {
      out.append(subject, copied, match.start - copied);
      AppendReplacement(out, replacement, subject, match);
      copied = match.end;
    }
    out.append(subject, copied);
    return AutomationValue::Wide(std::move(out));
  }

  std::u16string pattern_;
  bool ignoreCase_ = false;
  bool multiline_ = false;
  bool global_ = false;
  bool compileTried_ = false;
  std::shared_ptr<CompiledExpression> compiled_;
};

}  // namespace

std::shared_ptr<AutomationDispatch> CreateRegExpAutomationObject() {
  return std::make_shared<RegExpObject>();
}

}  // namespace vantorel::platform
