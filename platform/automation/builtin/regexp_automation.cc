/*
 * Implements the regular-expression automation object on top of the regexp engine. RegExpObject
 * holds the pattern and switches and compiles them lazily at the first Execute or Replace after a
 * change, then searches with FindMatches. Execute wraps each MatchSpan in a MatchObject inside a
 * ValueCollection. Replace rebuilds the subject, using AppendReplacement for each match. Writing
 * Pattern, IgnoreCase or Multiline discards the compiled form, while Global is handed to each
 * search instead. Every failure, whether a bad name, bad arguments, an invalid pattern or a failed
 * search, comes back as an empty optional.
 */
#include "platform/automation/builtin/regexp_automation.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/builtin/pcre2_pattern.h"

namespace vantorel::platform {
namespace {

using regexp_engine::AppendReplacement;
using regexp_engine::CompiledExpression;
using regexp_engine::CompiledFor;
using regexp_engine::FindMatches;
using regexp_engine::MatchSpan;

// The item number of a collection: one numeric argument, rounded to the nearest integer as the
// platform converts a double, inside the collection.
std::optional<std::size_t> ItemIndex(std::span<const AutomationValue> args, std::size_t count) {
  // Exactly one argument is accepted; "Item" with none or with two fails rather than picking a
  // default.
  if (args.size() != 1) return std::nullopt;
  const AutomationValue::Kind kind = args[0].GetKind();
  if (kind != AutomationValue::Kind::kInteger && kind != AutomationValue::Kind::kNumber) {
    return std::nullopt;
  }
  // Under the default rounding mode, halves go to the even neighbour: 1.5 gives 2 and 2.5 gives 2.
  // A value of -0.4 rounds to -0, which passes the check below as item 0.
  const double index = std::nearbyint(args[0].AsNumber());
  // The negated comparison also rejects NaN. With count 3, index 3 is already out of range.
  if (!(index >= 0) || index >= static_cast<double>(count)) return std::nullopt;
  return static_cast<std::size_t>(index);
}

// Sizes and offsets are returned as doubles because every number this object gives is a double.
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
    // An empty name is the default member, so the collection itself can be called with just an
    // index.
    if (name.empty() || SameName(name, "Item")) {
      const std::optional<std::size_t> index = ItemIndex(args, items_.size());
      if (index) return items_[*index];
    }
    return std::nullopt;
  }

 private:
  std::vector<AutomationValue> items_;
};

// Copies the matched text and every capture out of the subject at construction, so the object
// keeps no reference to the subject afterwards.
class MatchObject final : public AutomationDispatch {
 public:
  MatchObject(std::u16string_view subject, const MatchSpan& match)
      : value_(subject.substr(match.start, match.end - match.start)), firstIndex_(match.start) {
    std::vector<AutomationValue> captures;
    for (const auto& span : match.groups) {
      // A group that did not take part in the match becomes the empty value; it is never skipped,
      // so later groups keep their item numbers.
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
    // Puts are checked first because they carry the new value as their one argument; the property
    // reads below accept only an empty argument list.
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
      // Global is returned early so that the compiled form is kept.
      return AutomationValue();  // not part of the compiled form
    } else {
      return std::nullopt;  // "Singleline" among others: no such property
    }
    // Clearing both fields makes the next search recompile. This also retries after a pattern that
    // failed to compile has been replaced.
    compiled_.reset();
    compileTried_ = false;
    return AutomationValue();
  }

  // The compiled form of the current pattern and switches, made at the first search after a
  // change; null when the pattern is not valid.
  CompiledExpression* Compiled() {
    // compileTried_ stays true after a failed compile, so an invalid pattern is compiled once per
    // change rather than on every search.
    if (!compileTried_) {
      compiled_ = CompiledFor(pattern_, ignoreCase_, multiline_);
      compileTried_ = true;
    }
    return compiled_.get();
  }

  std::optional<AutomationValue> Execute(const std::u16string& subject) {
    CompiledExpression* expression = Compiled();
    if (expression == nullptr) return std::nullopt;
    const std::optional<std::vector<MatchSpan>> matches =
        FindMatches(*expression, subject, global_);
    // A search stopped by the engine, for example at its limits, fails the whole call; no partial
    // collection is returned.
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
    const std::optional<std::vector<MatchSpan>> matches =
        FindMatches(*expression, subject, global_);
    if (!matches) return std::nullopt;
    std::u16string out;
    // copied marks the end of the text already consumed. For example, with subject "abcabc",
    // pattern "b" and Global, the matches are 1..2 and 4..5, so the output is "a", the
    // replacement, "ca", the replacement, and finally the tail "c".
    std::size_t copied = 0;
    for (const MatchSpan& match : *matches) {
      out.append(subject, copied, match.start - copied);
      AppendReplacement(out, replacement, subject, match);
      copied = match.end;
    }
    // The tail after the last match is copied here; with no matches, this is the whole subject.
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
