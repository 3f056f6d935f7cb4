#include "platform/automation/builtin/script_control.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/builtin/ecmascript_literal.h"
#include "platform/clock/local_time.h"
#include "platform/codepage/ascii.h"

namespace vantorel::platform {
namespace {

// Procedures that call one another (through a procedure named "unescape") end here, as the
// language's own stack would end them with an error.
constexpr int kMaxCallDepth = 64;

// What a statement defines.
struct Procedure {
  enum class Form { kUnescape, kDate };
  Form form = Form::kUnescape;
  // kUnescape: unescape of the literal, made as the statement is read; the literal itself is used
  // for nothing else, and a reply's runs to many MiB.
  // Shared with the values Run gives, which never change it.
  std::shared_ptr<const std::u16string> unescaped;
  double time = 0;  // kDate: the number the time text stands for, before clipping
  bool returnsUndefined = false;
};

bool IsIdentifierStart(char16_t unit) {
  return IsAsciiLetter(unit) || unit == u'_' || unit == u'$';
}

bool IsIdentifierPart(char16_t unit) {
  return IsIdentifierStart(unit) || IsAsciiDigit(unit);
}

// Names a function declaration of sloppy-mode script code cannot take: the reserved words, which
// are syntax errors, and the three global values that cannot be redefined, which fail when the
// statement is run.
bool IsRefusedName(std::u16string_view name) {
  static constexpr std::array<std::u16string_view, 39> kRefused = {
      u"break",      u"case",    u"catch",    u"class",    u"const", u"continue", u"debugger",
      u"default",    u"delete",  u"do",       u"else",     u"enum",  u"export",   u"extends",
      u"false",      u"finally", u"for",      u"function", u"if",    u"import",   u"in",
      u"instanceof", u"new",     u"null",     u"return",   u"super", u"switch",   u"this",
      u"throw",      u"true",    u"try",      u"typeof",   u"var",   u"void",     u"while",
      u"with",       u"NaN",     u"Infinity", u"undefined"};
  for (const std::u16string_view refused : kRefused) {
    if (name == refused) return true;
  }
  return false;
}

// Reads a statement token by token. Tokens are ASCII identifiers, single-character punctuators
// and single-quoted string literals; white space and line terminators may separate any two.
class StatementReader {
 public:
  explicit StatementReader(std::u16string_view source) : source_(source) {}

  std::optional<std::u16string_view> Identifier() {
    SkipBlanks();
    if (position_ >= source_.size() || !IsIdentifierStart(source_[position_])) return std::nullopt;
    const std::size_t start = position_;
    while (position_ < source_.size() && IsIdentifierPart(source_[position_])) ++position_;
    return source_.substr(start, position_ - start);
  }

  // Each of `tokens` in turn: a single non-identifier character is a punctuator, anything else
  // a whole identifier.
  bool Tokens(std::initializer_list<std::u16string_view> tokens) {
    for (const std::u16string_view token : tokens) {
      if (token.size() == 1 && !IsIdentifierPart(token[0])) {
        SkipBlanks();
        if (position_ >= source_.size() || source_[position_] != token[0]) return false;
        ++position_;
      } else if (Identifier() != token) {
        return false;
      }
    }
    return true;
  }

  std::optional<std::u16string> StringLiteral() {
    if (!AtQuote()) return std::nullopt;
    return ReadStringLiteral(source_, position_);
  }

  // The string literal's value passed through unescape.
  std::optional<std::u16string> UnescapedStringLiteral() {
    if (!AtQuote()) return std::nullopt;
    return ReadStringLiteralUnescaped(source_, position_);
  }

  // The same, written over the start of `storage`, which is the source read: its length.
  std::optional<std::size_t> UnescapedStringLiteralInPlace(std::u16string& storage) {
    if (!AtQuote()) return std::nullopt;
    return ReadStringLiteralUnescapedInPlace(storage, position_);
  }

  bool AtEnd() {
    SkipBlanks();
    return position_ == source_.size();
  }

  // Whether a line terminator stood before the token read last.
  bool LineBreakBefore() const { return lineBreakBefore_; }

 private:
  bool AtQuote() {
    SkipBlanks();
    return position_ < source_.size() && source_[position_] == u'\'';
  }

  void SkipBlanks() {
    lineBreakBefore_ = false;
    for (; position_ < source_.size(); ++position_) {
      const char16_t unit = source_[position_];
      if (IsScriptLineTerminator(unit)) {
        lineBreakBefore_ = true;
      } else if (!IsScriptWhiteSpace(unit)) {
        break;
      }
    }
  }

  std::u16string_view source_;
  std::size_t position_ = 0;
  bool lineBreakBefore_ = false;
};

// The name and procedure of a statement of one of the two forms; nothing for any other text.
// With `place`, which holds the statement, the literal is unescaped over the statement's own
// storage, which becomes the procedure's result: a reply's statement runs to many MiB.
std::optional<std::pair<std::u16string, Procedure>> ParseStatement(
    std::u16string_view statement, const std::shared_ptr<std::u16string>& place) {
  StatementReader reader(statement);
  if (!reader.Tokens({u"function"})) return std::nullopt;
  const std::optional<std::u16string_view> nameView = reader.Identifier();
  if (!nameView || IsRefusedName(*nameView)) return std::nullopt;
  // Kept apart: unescaping in place writes over it.
  const std::u16string name(*nameView);
  if (!reader.Tokens({u"(", u")", u"{", u"var"})) return std::nullopt;

  Procedure procedure;
  std::optional<std::size_t> unescapedInPlace;
  const std::optional<std::u16string_view> variable = reader.Identifier();
  if (variable == u"x") {
    procedure.form = Procedure::Form::kUnescape;
    if (!reader.Tokens({u"="})) return std::nullopt;
    std::optional<std::u16string> unescaped;
    if (place) {
      unescapedInPlace = reader.UnescapedStringLiteralInPlace(*place);
      if (!unescapedInPlace) return std::nullopt;
    } else {
      unescaped = reader.UnescapedStringLiteral();
      if (!unescaped) return std::nullopt;
    }
    if (!reader.Tokens({u";", u"return", u"unescape"})) return std::nullopt;
    // A line break after "return" ends the statement there: the rest is never reached.
    procedure.returnsUndefined = reader.LineBreakBefore();
    if (!reader.Tokens({u"(", u"x", u")", u";", u"}"})) return std::nullopt;
    if (unescaped)
      procedure.unescaped = std::make_shared<const std::u16string>(std::move(*unescaped));
  } else if (variable == u"d") {
    procedure.form = Procedure::Form::kDate;
    if (!reader.Tokens({u",", u"s", u";", u"d", u"=", u"new", u"Date", u"(", u")", u";", u"d", u".",
                        u"setTime", u"("})) {
      return std::nullopt;
    }
    const std::optional<std::u16string> text = reader.StringLiteral();
    if (!text || !reader.Tokens({u")", u";", u"return", u"("})) return std::nullopt;
    procedure.returnsUndefined = reader.LineBreakBefore();
    if (!reader.Tokens({u"d", u")", u";", u"}"})) return std::nullopt;
    procedure.time = StringToNumber(*text);
  } else {
    return std::nullopt;
  }
  if (!reader.AtEnd()) return std::nullopt;
  if (unescapedInPlace) {
    // Shortened only now: the reader looked at the statement up to its end.
    place->resize(*unescapedInPlace);
    procedure.unescaped = place;
  }
  return std::make_pair(name, std::move(procedure));
}

std::u16string AsciiToWide(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

// A time value's second in local time, with the zone's offset from UTC at that second.
struct LocalSecond {
  std::int64_t year = 0;
  // The local time of the second as it was moved into the years the system places (below): all
  // but wYear, which is the moved year, are the second's own.
  SYSTEMTIME fields{};
  std::int64_t offsetSeconds = 0;
};

// The system places only the years a SYSTEMTIME holds in local time. A second outside 2..30825 is
// moved into them by whole cycles of 400 years, 146097 days or 20871 weeks, which keep its month,
// day and day of the week, so a zone's rules (fixed, or by weekday of a month) fall on the same
// days; the year of margin at each end leaves room for the zone's offset.
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kCycleYears = 400;
constexpr std::int64_t kCycleDays = 146097;
constexpr std::int64_t kFirstPlacedDay =
    std::chrono::sys_days{std::chrono::year{2} / 1 / 1}.time_since_epoch().count();
constexpr std::int64_t kEndPlacedDay =
    std::chrono::sys_days{std::chrono::year{30826} / 1 / 1}.time_since_epoch().count();

std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

std::optional<LocalSecond> LocalSecondOf(std::int64_t seconds) {
  const std::int64_t day = FloorDivide(seconds, kSecondsPerDay);
  std::int64_t cycles = 0;  // how many cycles the second is moved forward
  if (day < kFirstPlacedDay) {
    cycles = (kFirstPlacedDay - day + kCycleDays - 1) / kCycleDays;
  } else if (day >= kEndPlacedDay) {
    cycles = -((day - kEndPlacedDay) / kCycleDays + 1);
  }
  const std::int64_t moved = seconds + cycles * kCycleDays * kSecondsPerDay;
  LocalSecond local;
  if (!UtcToLocalTime({moved, 0}, &local.fields)) return std::nullopt;
  const SYSTEMTIME& f = local.fields;
  const std::int64_t localDay =
      std::chrono::sys_days{std::chrono::year{f.wYear} / f.wMonth / f.wDay}
          .time_since_epoch()
          .count();
  const std::int64_t secondOfDay = (std::int64_t{f.wHour} * 60 + f.wMinute) * 60 + f.wSecond;
  local.offsetSeconds = localDay * kSecondsPerDay + secondOfDay - moved;
  local.year = f.wYear - cycles * kCycleYears;
  return local;
}

// The six fields of a time value in local time.
std::u16string DateText(double time) {
  if (std::isnan(time)) return u"NaN";
  // Whole seconds rounded down, so that a time before 1970 shows the second it falls in.
  const auto milliseconds = static_cast<std::int64_t>(time);
  std::int64_t seconds = milliseconds / 1000;
  if (milliseconds % 1000 < 0) --seconds;
  const std::optional<LocalSecond> local = LocalSecondOf(seconds);
  if (!local) return u"NaN";

  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const SYSTEMTIME& f = local->fields;
  const std::int64_t offset = local->offsetSeconds;
  const std::int64_t offsetMagnitude = offset < 0 ? -offset : offset;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s %s %d %02d:%02d:%02d UTC%c%02lld%02lld %lld",
                kWeekdays[f.wDayOfWeek], kMonths[f.wMonth - 1], f.wDay, f.wHour, f.wMinute,
                f.wSecond, offset < 0 ? '-' : '+', static_cast<long long>(offsetMagnitude / 3600),
                static_cast<long long>(offsetMagnitude % 3600 / 60),
                static_cast<long long>(local->year));
  return AsciiToWide(buffer);
}

// A date made by `new Date()` and set to a time value.
class DateObject final : public AutomationDispatch {
 public:
  explicit DateObject(double time) : time_(time) {}

  std::optional<AutomationValue> Invoke(std::string_view name, InvokeKind kind,
                                        std::span<const AutomationValue> args) override {
    if (!name.empty() || kind != InvokeKind::kGet || !args.empty()) return std::nullopt;
    return AutomationValue::Wide(DateText(time_));
  }

 private:
  double time_;
};

class ScriptControl final : public AutomationDispatch {
 public:
  std::optional<AutomationValue> Invoke(std::string_view name, InvokeKind kind,
                                        std::span<const AutomationValue> args) override {
    if (SameName(name, "Language")) {
      if (kind == InvokeKind::kGet) {
        if (!args.empty()) return std::nullopt;
        return AutomationValue::Wide(languageSet_ ? u"JScript" : u"");
      }
      if (args.size() != 1 || !SameName(args[0].AsAnsi(), "JScript")) return std::nullopt;
      languageSet_ = true;
      return AutomationValue();
    }
    if (kind != InvokeKind::kGet || !languageSet_ || args.empty()) return std::nullopt;
    if (SameName(name, "ExecuteStatement")) {
      if (args.size() != 1) return std::nullopt;
      // A statement carries a whole reply as its literal: read it where it lies when it can be,
      // and unescape it there when it is handed over whole.
      const std::shared_ptr<std::u16string> place = args[0].UniqueText();
      const std::optional<std::u16string_view> text = args[0].TextView();
      const std::u16string converted = text ? std::u16string() : args[0].AsWide();
      std::optional<std::pair<std::u16string, Procedure>> parsed =
          ParseStatement(text ? *text : std::u16string_view(converted), place);
      if (!parsed) return std::nullopt;
      procedures_.insert_or_assign(std::move(parsed->first), std::move(parsed->second));
      return AutomationValue();
    }
    if (SameName(name, "Run")) {
      const auto found = procedures_.find(args[0].AsWide());
      if (found == procedures_.end()) return std::nullopt;
      return Call(found->second, 0);
    }
    return std::nullopt;
  }

 private:
  std::optional<AutomationValue> Call(const Procedure& procedure, int depth) const {
    if (procedure.form == Procedure::Form::kUnescape) {
      if (procedure.returnsUndefined) return AutomationValue();
      const auto shadow = procedures_.find(std::u16string_view(u"unescape"));
      if (shadow == procedures_.end()) {
        return AutomationValue::SharedWide(procedure.unescaped);
      }
      if (depth >= kMaxCallDepth) return std::nullopt;
      return Call(shadow->second, depth + 1);
    }
    // `new Date()` runs first. A procedure named "Date" would be constructed instead: either it
    // constructs itself without end, or it makes a plain object without setTime. Both fail.
    if (procedures_.contains(std::u16string_view(u"Date"))) return std::nullopt;
    if (procedure.returnsUndefined) return AutomationValue();
    return AutomationValue::Object(std::make_shared<DateObject>(TimeClip(procedure.time)));
  }

  bool languageSet_ = false;
  std::map<std::u16string, Procedure, std::less<>> procedures_;
};

}  // namespace

std::shared_ptr<AutomationDispatch> CreateScriptControl() {
  return std::make_shared<ScriptControl>();
}

}  // namespace vantorel::platform
