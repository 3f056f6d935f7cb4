#include "platform/automation/builtin/script_pattern_translation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage/ascii.h"

namespace vantorel::platform::regexp_engine {
namespace {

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

// The output never relies on PCRE2's reading of the script language's escapes or on its newline
// convention: literal units other than ASCII letters and digits become \x{...}, the escape classes
// become explicit classes, and "^", "$" (with Multiline) and "\b" become lookarounds over the
// script language's line terminators and word characters. The escape classes are wrapped in
// (?-i:...) under IgnoreCase, because Unicode case folding would otherwise let "\w" match the long
// s or the Kelvin sign (whose other cases are ASCII).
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

}  // namespace

std::optional<std::u16string> TranslateScriptPattern(std::u16string_view pattern, bool ignoreCase,
                                                     bool multiline) {
  return PatternTranslator(pattern, ignoreCase, multiline).Translate();
}

}  // namespace vantorel::platform::regexp_engine
