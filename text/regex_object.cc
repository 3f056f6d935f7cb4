#include "text/regex_object.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/automation/apartment.h"
#include "text/code_page_conversion.h"
#include "text/text_primitives.h"

namespace vantorel {
namespace {

using platform::AutomationObject;
using platform::AutomationValue;
using namespace literals;  // "…"_gbk

// A number read from an automation object, truncated toward zero and kept inside 32 bits.
std::int32_t TruncatedToInt32(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(std::fmax(kLowest, std::fmin(kHighest, value))));
}

// The automation object's item number for a number counted from 1; computed as a double so that
// no 32-bit number can overflow on the way.
AutomationValue ZeroBasedItem(std::int32_t index) {
  return AutomationValue::Number(static_cast<double>(index) - 1);
}

Text AsText(const AutomationValue& value) {
  return Text::FromString(value.AsAnsi());
}

}  // namespace

RegexObject::RegexObject() {
  platform::CoInitialize(nullptr);
}

RegexObject::~RegexObject() {
  // The objects go before the apartment is left.
  expression_.Release();
  matches_.Release();
  subject_ = AutomationValue();
  platform::CoUninitialize();
}

bool RegexObject::Create(const Text& pattern, const Text& subject, bool caseSensitive,
                         bool multiline, bool global, bool quotePlaceholder) {
  expression_.Release();
  matches_.Release();
  expression_ = AutomationObject::Create("VBScript.RegExp");
  // Each write may fail without harm; "Singleline" always does, as the platform object has no
  // such property, and "." keeps its meaning of any character but a line break.
  expression_.SetProperty("IgnoreCase", AutomationValue::Boolean(!caseSensitive));
  expression_.SetProperty("Multiline", AutomationValue::Boolean(multiline));
  expression_.SetProperty("Singleline", AutomationValue::Boolean(true));
  expression_.SetProperty("Global", AutomationValue::Boolean(global));
  const Text effectivePattern =
      quotePlaceholder ? ReplaceText(pattern, "#引号"_gbk, "\"") : pattern;
  expression_.SetProperty("Pattern", AutomationValue::Ansi(effectivePattern));
  subject_ = AutomationValue::Ansi(subject);
  matches_ = AutomationObject(expression_.Call("Execute", {subject_}).AsObject());
  return !matches_.Empty();
}

Text RegexObject::GetPattern() {
  if (expression_.Empty()) return Text();
  return AsText(expression_.GetProperty("Pattern"));
}

Text RegexObject::ReplaceMatches(const Text& replacement) {
  return AsText(expression_.Call("Replace", {subject_, AutomationValue::Ansi(replacement)}));
}

std::int32_t RegexObject::GetMatchCount() {
  return TruncatedToInt32(matches_.GetProperty("Count").AsNumber());
}

Text RegexObject::GetMatchText(std::int32_t matchIndex, std::int32_t* position) {
  AutomationObject match = MatchItem(matchIndex);
  Text text = AsText(match.GetProperty("Value"));
  if (position != nullptr) *position = PositionInSubject(text, match);
  return text;
}

Text RegexObject::GetSubMatchText(std::int32_t matchIndex, std::int32_t subMatchIndex,
                                  std::int32_t* position) {
  AutomationObject match = MatchItem(matchIndex);
  AutomationObject captures(match.GetProperty("SubMatches").AsObject());
  Text text = AsText(captures.GetProperty("Item", {ZeroBasedItem(subMatchIndex)}));
  if (position != nullptr) *position = PositionInSubject(text, match);
  return text;
}

std::int32_t RegexObject::GetSubMatchCount() {
  AutomationObject captures(MatchItem(1).GetProperty("SubMatches").AsObject());
  return TruncatedToInt32(captures.GetProperty("Count").AsNumber());
}

AutomationObject RegexObject::MatchItem(std::int32_t matchIndex) {
  return AutomationObject(matches_.GetProperty("Item", {ZeroBasedItem(matchIndex)}).AsObject());
}

// The text is searched for again in the code-page-936 subject, from the byte where the match
// starts, with the expression's case rule. "FirstIndex" counts UTF-16 units, so the match's byte
// offset is the length of the subject's first FirstIndex units in code page 936; starting from the
// unit count itself could land on an earlier occurrence of the same text when two-byte characters
// come first.
std::int32_t RegexObject::PositionInSubject(const Text& found, AutomationObject& match) {
  const std::u16string subject = subject_.AsWide();
  const double firstIndex = std::fmax(0, match.GetProperty("FirstIndex").AsNumber());
  const std::size_t units = firstIndex < static_cast<double>(subject.size())
                                ? static_cast<std::size_t>(firstIndex)
                                : subject.size();
  const auto matchOffset =
      static_cast<std::int64_t>(AutomationValue::Wide(subject.substr(0, units)).AsAnsi().size());
  const bool ignoreCase = expression_.GetProperty("IgnoreCase").AsBoolean();
  const std::int64_t at = FindText(AsText(subject_), found, matchOffset + 1, ignoreCase);
  return at == -1 ? -2 : TruncatedToInt32(static_cast<double>(at - 1));
}

}  // namespace vantorel
