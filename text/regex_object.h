// RegexObject: one pattern, run once over one subject text through the platform's
// "VBScript.RegExp" automation object, and the questions the system asks about the result: the
// number of matches, their texts and captures with optional byte positions, and the subject with
// the matches replaced.
//
// Create compiles the pattern with its switches, runs the search and keeps the match collection;
// every later query answers for the last search. Matches and captures are numbered from 1 here
// (the automation object counts from 0); positions are byte offsets in the code-page-936 subject,
// counted from 0. Nothing fails loudly: a missing object, an invalid pattern, a runaway search or
// a number outside the collection give the empty text, 0 or false.
//
// The object enters the calling thread's apartment when it is constructed and leaves it when it
// is destroyed, after releasing its automation objects. It is used on the thread that made it and
// is not copied.
#pragma once

#include <cstdint>

#include "platform/automation/automation_object.h"
#include "platform/automation/automation_value.h"
#include "text/text.h"

namespace vantorel {

class RegexObject {
 public:
  RegexObject();
  ~RegexObject();
  RegexObject(const RegexObject&) = delete;
  RegexObject& operator=(const RegexObject&) = delete;

  // Compiles `pattern` and searches `subject` with it, replacing the previous search. The
  // switches default to ignoring case, multi-line anchors and finding every match. With
  // `quotePlaceholder` every "#引号" in the pattern stands for a double quote, so that a pattern
  // written inside a quoted literal can still ask for one. True when the search produced a match
  // collection, even an empty one; false for an invalid pattern or a search that could not run.
  bool Create(const Text& pattern, const Text& subject, bool caseSensitive = false,
              bool multiline = true, bool global = true, bool quotePlaceholder = false);

  // The pattern as the expression object holds it (after any placeholder replacement).
  // The program itself does not call this or the other operations so marked; the tests do.
  Text GetPattern();

  // The subject of the last search with its matches (every one under the global switch, else the
  // first) replaced by `replacement`, whose "$" forms refer to the match and its captures.
  // Not called by the program itself.
  Text ReplaceMatches(const Text& replacement = Text());

  // Not called by the program itself.
  std::int32_t GetMatchCount();

  // The text of match `matchIndex` (from 1). When `position` is given it receives the match's
  // byte offset, or -2 when its text cannot be found again in the subject. Not called by the
  // program itself.
  Text GetMatchText(std::int32_t matchIndex, std::int32_t* position = nullptr);

  // The text of capture `subMatchIndex` (from 1) of match `matchIndex` (from 1); the empty text
  // for a capture that took no part. When `position` is given it receives the byte offset of the
  // first occurrence of that text from the start of the match, or -2.
  Text GetSubMatchText(std::int32_t matchIndex, std::int32_t subMatchIndex,
                       std::int32_t* position = nullptr);

  // The number of captures of the first match; 0 when there is no match. Not called by the
  // program itself.
  std::int32_t GetSubMatchCount();

 private:
  // Match `matchIndex` (from 1) of the collection; empty when there is none.
  platform::AutomationObject MatchItem(std::int32_t matchIndex);
  // Where `found` lies in the subject, searched from the start of `match`.
  std::int32_t PositionInSubject(const Text& found, platform::AutomationObject& match);

  platform::AutomationObject expression_;
  platform::AutomationObject matches_;
  platform::AutomationValue subject_ = platform::AutomationValue::Integer(0);
};

}  // namespace vantorel
