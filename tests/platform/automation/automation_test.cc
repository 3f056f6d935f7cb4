// The automation core: apartment counting, creation by programmatic identifier, the holder's
// silent failures, and the conversions of AutomationValue.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation/apartment.h"
#include "platform/automation/automation_dispatch.h"
#include "platform/automation/automation_object.h"
#include "platform/automation/automation_value.h"

namespace vantorel::platform {
namespace {

using Kind = AutomationValue::Kind;

// This identifier is only creatable while a ScopedAutomationClass registers it, and it is gone
// again once that scope ends.
constexpr char kTestClass[] = "Vantorel.TestRecorder";

// An object that records every invocation and answers with `answer` (no value when unset).
class RecordingObject : public AutomationDispatch {
 public:
  // One copied invocation; the arguments are copied into a vector because the span handed to
  // Invoke points at the caller's storage only for the length of the call.
  struct Record {
    std::string name;
    InvokeKind kind;
    std::vector<AutomationValue> args;
  };
  using Answer = std::function<std::optional<AutomationValue>(std::string_view, InvokeKind)>;

  // With no answer, every Invoke returns nothing, which callers read as the member being refused.
  explicit RecordingObject(Answer answer = {}) : answer_(std::move(answer)) {}

  std::optional<AutomationValue> Invoke(std::string_view name, InvokeKind kind,
                                        std::span<const AutomationValue> args) override {
    records.push_back({std::string(name), kind, {args.begin(), args.end()}});
    // Returning nothing and returning an empty AutomationValue differ: SetProperty reports false
    // for the first and true for the second.
    return answer_ ? answer_(name, kind) : std::nullopt;
  }

  // Public so that a test can read what was recorded after handing the object to a holder through
  // a shared pointer.
  std::vector<Record> records;

 private:
  Answer answer_;
};

// An object whose default value (the empty member name) is `value`.
std::shared_ptr<AutomationDispatch> ObjectWithDefault(const AutomationValue& value) {
  // The value is captured by copy, so the object keeps answering with it after the caller's
  // argument is gone; any non-empty member name is refused.
  return std::make_shared<RecordingObject>(
      [value](std::string_view name, InvokeKind) -> std::optional<AutomationValue> {
        if (name.empty()) return value;
        return std::nullopt;
      });
}

class ApartmentTest : public testing::Test {
 protected:
  // Asserting depth zero here makes an entry left over by an earlier test on this thread fail at
  // once instead of shifting every count below.
  void SetUp() override { ASSERT_EQ(ApartmentDepth(), 0) << "an earlier test left an entry"; }
  void TearDown() override { EXPECT_EQ(ApartmentDepth(), 0); }
};

// The first entry returns S_OK and nested entries return S_FALSE, while the depth counts each
// entry; three entries followed by two leavings leave a depth of 1.
TEST_F(ApartmentTest, CountsNestedEntriesAndIgnoresUnmatchedLeaving) {
  CoUninitialize();  // unmatched: nothing to leave
  EXPECT_EQ(ApartmentDepth(), 0);

  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(ApartmentDepth(), 3);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(ApartmentDepth(), 1);
  CoUninitialize();
  EXPECT_EQ(ApartmentDepth(), 0);
  // Had the extra leaving driven the count below zero, the next entry would not return S_OK, which
  // it does here because the depth stayed at 0.
  CoUninitialize();  // one too many must not leave a debt for the next entry
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
  EXPECT_EQ(ApartmentDepth(), 0);

  {
    // Each ScopedApartment enters on construction and leaves on destruction, so nesting two of
    // them gives depth 2 and then 1.
    const ScopedApartment outer;
    {
      const ScopedApartment inner;
      EXPECT_EQ(ApartmentDepth(), 2);
    }
    EXPECT_EQ(ApartmentDepth(), 1);
  }
}

// The worker starts at depth 0 even though the main thread is inside an apartment, and it can
// create only after entering its own.
TEST_F(ApartmentTest, EachThreadHasItsOwnCountAndItsOwnRightToCreate) {
  const ScopedAutomationClass recorder(kTestClass,
                                       [] { return std::make_shared<RecordingObject>(); });
  const ScopedApartment mainApartment;
  ASSERT_FALSE(AutomationObject::Create(kTestClass).Empty());

  int depthSeen = -1;
  bool createdOutside = true;
  std::int32_t firstEntry = -1;
  bool createdInside = false;
  int depthAfter = -1;
  // Results are written through references and read only after join, so no value is read while the
  // worker may still write it.
  std::thread worker([&] {
    depthSeen = ApartmentDepth();
    createdOutside = !AutomationObject::Create(kTestClass).Empty();
    firstEntry = CoInitialize(nullptr);
    createdInside = !AutomationObject::Create(kTestClass).Empty();
    CoUninitialize();
    depthAfter = ApartmentDepth();
  });
  worker.join();

  EXPECT_EQ(depthSeen, 0);
  EXPECT_FALSE(createdOutside) << "the main thread's apartment must not admit another thread";
  EXPECT_EQ(firstEntry, S_OK);
  EXPECT_TRUE(createdInside);
  EXPECT_EQ(depthAfter, 0);
  // The worker's entering and leaving leaves the main thread's count at the 1 its ScopedApartment
  // set.
  EXPECT_EQ(ApartmentDepth(), 1);
}

// Outside any apartment creation fails for a registered class and a built-in one alike, and it
// fails again once the apartment scope closes.
TEST(AutomationObjectTest, CreatesOnlyInsideTheApartment) {
  ASSERT_EQ(ApartmentDepth(), 0);
  const ScopedAutomationClass recorder(kTestClass,
                                       [] { return std::make_shared<RecordingObject>(); });
  EXPECT_TRUE(AutomationObject::Create(kTestClass).Empty());
  EXPECT_TRUE(AutomationObject::Create("Adodb.Stream").Empty());
  {
    const ScopedApartment apartment;
    EXPECT_FALSE(AutomationObject::Create(kTestClass).Empty());
    EXPECT_FALSE(AutomationObject::Create("Adodb.Stream").Empty());
  }
  EXPECT_TRUE(AutomationObject::Create(kTestClass).Empty());
}

TEST(AutomationObjectTest, FindsClassesByIdentifierWithoutRegardToCase) {
  const ScopedApartment apartment;
  const ScopedAutomationClass recorder(kTestClass,
                                       [] { return std::make_shared<RecordingObject>(); });
  // Lookup ignores letter case and nothing else: added blanks, a different separator or an extra
  // letter all fail.
  for (const char* progId : {"Adodb.Stream", "ADODB.STREAM", "adodb.stream", "AdoDB.Stream",
                             "vantorel.testrecorder", "VANTOREL.TESTRECORDER"}) {
    EXPECT_FALSE(AutomationObject::Create(progId).Empty()) << progId;
  }
  for (const char* progId : {"", "Adodb", "Adodb.Stream ", " Adodb.Stream", "Adodb_Stream",
                             "Adodb.Streams", "No.Such.Class"}) {
    EXPECT_TRUE(AutomationObject::Create(progId).Empty()) << "'" << progId << "'";
  }
}

TEST(AutomationObjectTest, ScopedClassReplacesAndThenRestoresTheClass) {
  const ScopedApartment apartment;
  ASSERT_FALSE(AutomationObject::Create("Adodb.Stream").Empty());
  {
    // Registered with another spelling of the name, yet it still replaces the class, because
    // lookup ignores case; a null factory makes creation fail.
    const ScopedAutomationClass failing("adodb.STREAM", nullptr);
    EXPECT_TRUE(AutomationObject::Create("Adodb.Stream").Empty());
    {
      auto recorder = std::make_shared<RecordingObject>();
      const ScopedAutomationClass recording("Adodb.Stream", [recorder] { return recorder; });
      AutomationObject created = AutomationObject::Create("Adodb.Stream");
      // The factory hands out the same recorder, so the holder's dispatch pointer compares equal
      // to it.
      EXPECT_EQ(created.Dispatch(), recorder);
    }
    // The inner scope gives back the failing class, not the original one.
    EXPECT_TRUE(AutomationObject::Create("Adodb.Stream").Empty());
  }
  // With every scope closed, the built-in stream is back instead of either replacement.
  AutomationObject restored = AutomationObject::Create("Adodb.Stream");
  ASSERT_FALSE(restored.Empty());
  // The real stream again: its default charset is there to read.
  EXPECT_EQ(restored.GetProperty("Charset").AsAnsi(), "unicode");

  // A class that did not exist before its scope is gone again after it.
  {
    const ScopedAutomationClass added(kTestClass,
                                      [] { return std::make_shared<RecordingObject>(); });
    EXPECT_FALSE(AutomationObject::Create(kTestClass).Empty());
  }
  EXPECT_TRUE(AutomationObject::Create(kTestClass).Empty());
}

// Three routes to an empty holder are checked: a failed creation, an explicit Release, and default
// construction.
TEST(AutomationObjectTest, EveryCallOnAnEmptyHolderIsSilentAndEmpty) {
  const ScopedApartment apartment;
  const ScopedAutomationClass failing("Adodb.Stream", nullptr);
  AutomationObject failed = AutomationObject::Create("Adodb.Stream");
  // Construction from a dispatch pointer fills the holder, and the Release that follows empties
  // it.
  AutomationObject released(std::make_shared<RecordingObject>());
  released.Release();
  AutomationObject neverSet;

  for (AutomationObject* holder : {&failed, &released, &neverSet}) {
    EXPECT_TRUE(holder->Empty());
    EXPECT_EQ(holder->Dispatch(), nullptr);
    EXPECT_FALSE(holder->SetProperty("Type", AutomationValue::Integer(1)));
    const AutomationValue read = holder->GetProperty("Position");
    EXPECT_TRUE(read.IsEmpty());
    EXPECT_EQ(read.AsAnsi(), "");
    EXPECT_EQ(read.AsNumber(), 0);
    EXPECT_FALSE(read.AsBoolean());
    EXPECT_EQ(read.AsObject(), nullptr);
    EXPECT_TRUE(holder->Call("ReadText").IsEmpty());
    EXPECT_TRUE(holder->Call("Write", {AutomationValue::Ansi("x")}).IsEmpty());
    holder->Release();  // releasing an empty holder is harmless too
  }
}

// The answer matches names through SameName, so "accepted" and "COUNT" reach it whatever their
// case.
TEST(AutomationObjectTest, PassesMemberNamesKindsAndArgumentsThrough) {
  auto recorder = std::make_shared<RecordingObject>(
      [](std::string_view name, InvokeKind kind) -> std::optional<AutomationValue> {
        // Returning an empty value, not nothing, marks the member as accepted, which makes
        // SetProperty return true.
        if (SameName(name, "Accepted")) return AutomationValue();
        if (SameName(name, "Count") && kind == InvokeKind::kGet) {
          return AutomationValue::Integer(7);
        }
        return std::nullopt;
      });
  AutomationObject object(recorder);

  EXPECT_TRUE(object.SetProperty("accepted", AutomationValue::Boolean(true)));
  EXPECT_FALSE(object.SetProperty("Refused", AutomationValue::Integer(3)));
  EXPECT_EQ(object.GetProperty("COUNT").AsNumber(), 7);
  // The answer returns nothing for "Item", so the read is empty, but the call is still recorded
  // with its argument.
  EXPECT_TRUE(object.GetProperty("Item", {AutomationValue::Integer(2)}).IsEmpty());
  EXPECT_TRUE(
      object.Call("Replace", {AutomationValue::Ansi("a"), AutomationValue::Ansi("b")}).IsEmpty());

  // One record per call in call order, refused calls included, so indices 0 to 4 follow the five
  // calls above.
  ASSERT_EQ(recorder->records.size(), 5u);
  const auto& records = recorder->records;
  // The name is recorded as the caller spelled it; no case folding happens on the way through.
  EXPECT_EQ(records[0].name, "accepted");
  EXPECT_EQ(records[0].kind, InvokeKind::kPut);
  ASSERT_EQ(records[0].args.size(), 1u);
  EXPECT_TRUE(records[0].args[0].AsBoolean());
  EXPECT_EQ(records[1].kind, InvokeKind::kPut);
  EXPECT_EQ(records[2].kind, InvokeKind::kGet);
  EXPECT_TRUE(records[2].args.empty());
  ASSERT_EQ(records[3].args.size(), 1u);
  EXPECT_EQ(records[3].args[0].AsNumber(), 2);
  // Call reaches the object with the get kind, the same kind as GetProperty.
  EXPECT_EQ(records[4].kind, InvokeKind::kGet);
  ASSERT_EQ(records[4].args.size(), 2u);
  EXPECT_EQ(records[4].args[1].AsAnsi(), "b");
}

TEST(SameNameTest, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(SameName("ReadText", "READTEXT"));
  EXPECT_TRUE(SameName("", ""));
  EXPECT_FALSE(SameName("Read", "ReadText"));
  EXPECT_FALSE(SameName("Read_Text", "Read-Text"));
  // Only A to Z and a to z fold, so other characters that differ by the case bit still compare
  // unequal.
  EXPECT_FALSE(SameName("@", "`"));  // 0x40 and 0x60 differ by the case bit but are not letters
  EXPECT_FALSE(SameName("[", "{"));
  EXPECT_FALSE(SameName("\xC3\x89", "\xC3\xA9"));  // non-ASCII letters are not folded
}

// Code page 936 text in, UTF-16 out, and back.
TEST(AutomationValueTest, AnsiTextCrossesToUtf16AndBack) {
  struct Case {
    const char* ansi;
    std::u16string wide;
  } const cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},  // 中文
      {"\x80", u"\u20AC"},                    // code page 936 puts the euro sign at 0x80
      {"a\xA1\xAF"
       "b",
       u"a\u2019b"},
  };
  // Each case round-trips: code page 936 bytes to UTF-16 and back, and UTF-16 built directly back
  // to the same bytes.
  for (const Case& c : cases) {
    const AutomationValue value = AutomationValue::Ansi(c.ansi);
    EXPECT_EQ(value.GetKind(), Kind::kText) << c.ansi;
    EXPECT_EQ(value.AsWide(), c.wide) << c.ansi;
    EXPECT_EQ(value.AsAnsi(), c.ansi);
    EXPECT_EQ(AutomationValue::Wide(c.wide).AsAnsi(), c.ansi);
  }
  // Characters code page 936 cannot hold become "?", one per character.
  EXPECT_EQ(AutomationValue::Wide(u"a\u0E01b\u0E02").AsAnsi(), "a?b?");
  // A lone surrogate also becomes a single "?".
  EXPECT_EQ(AutomationValue::Wide(u"x\xD800y").AsAnsi(), "x?y");
}

// AsAnsi prints integers in full, a double in its shortest form, which switches to exponent form
// at 1e21, booleans as "True" or "False", and the empty value and byte arrays as empty text.
TEST(AutomationValueTest, ReadsNumbersAndBooleansAsText) {
  struct Case {
    AutomationValue value;
    const char* text = "";
  } const cases[] = {
      {AutomationValue::Integer(42), "42"},
      {AutomationValue::Integer(-2147483647 - 1), "-2147483648"},
      {AutomationValue::Number(1.5), "1.5"},
      {AutomationValue::Number(-0.25), "-0.25"},
      {AutomationValue::Number(0.1), "0.1"},
      {AutomationValue::Number(3), "3"},
      {AutomationValue::Number(1580531696123.0), "1580531696123"},
      {AutomationValue::Number(1e21), "1E+21"},
      {AutomationValue::Boolean(true), "True"},
      {AutomationValue::Boolean(false), "False"},
      {AutomationValue(), ""},
      {AutomationValue::ByteArray(std::vector<std::uint8_t>{'4', '2'}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.AsAnsi(), c.text);
  }
}

// Text is trimmed of blanks and must parse whole as a decimal number; trailing letters, inner
// blanks, full-width digits, hexadecimal, NaN and infinity all read as 0, so the result is never
// NaN.
TEST(AutomationValueTest, ReadsNumericTextAsNumberAndAnythingElseAsZero) {
  struct Case {
    const char16_t* text;
    double number;
  } const cases[] = {
      {u"12", 12},    {u" 12.5 ", 12.5}, {u"-4", -4}, {u"+7", 7},    {u"1e3", 1000},
      {u".5", 0.5},   {u"", 0},          {u"abc", 0}, {u"12abc", 0}, {u"1 2", 0},
      {u"\uFF11", 0}, {u"0x10", 0},      {u"nan", 0}, {u"inf", 0},   {u"Infinity", 0},
  };
  for (const Case& c : cases) {
    const double number = AutomationValue::Wide(c.text).AsNumber();
    EXPECT_FALSE(std::isnan(number));
    EXPECT_EQ(number, c.number) << AutomationValue::Wide(c.text).AsAnsi();
  }
  EXPECT_EQ(AutomationValue::Integer(-3).AsNumber(), -3);
  // True reads as -1, not 1.
  EXPECT_EQ(AutomationValue::Boolean(true).AsNumber(), -1);
  EXPECT_EQ(AutomationValue::Boolean(false).AsNumber(), 0);
  EXPECT_EQ(AutomationValue().AsNumber(), 0);
}

// Text reads as true only for "True", "true" or "1" among these cases; "yes" is false.
TEST(AutomationValueTest, ReadsBooleans) {
  EXPECT_TRUE(AutomationValue::Boolean(true).AsBoolean());
  EXPECT_FALSE(AutomationValue::Boolean(false).AsBoolean());
  EXPECT_TRUE(AutomationValue::Integer(2).AsBoolean());
  EXPECT_FALSE(AutomationValue::Integer(0).AsBoolean());
  EXPECT_TRUE(AutomationValue::Number(-0.5).AsBoolean());
  EXPECT_TRUE(AutomationValue::Wide(u"True").AsBoolean());
  EXPECT_TRUE(AutomationValue::Wide(u"true").AsBoolean());
  EXPECT_TRUE(AutomationValue::Wide(u"1").AsBoolean());
  EXPECT_FALSE(AutomationValue::Wide(u"False").AsBoolean());
  EXPECT_FALSE(AutomationValue::Wide(u"0").AsBoolean());
  EXPECT_FALSE(AutomationValue::Wide(u"yes").AsBoolean());
  EXPECT_FALSE(AutomationValue().AsBoolean());
}

// Reading an object asks its default member, the empty name, and converts whatever that gives
// back.
TEST(AutomationValueTest, ReadsAnObjectAsItsDefaultValue) {
  const AutomationValue date =
      AutomationValue::Object(ObjectWithDefault(AutomationValue::Wide(u"Sat Feb 1 12:34:56 2020")));
  EXPECT_EQ(date.GetKind(), Kind::kObject);
  EXPECT_EQ(date.AsAnsi(), "Sat Feb 1 12:34:56 2020");
  EXPECT_NE(date.AsObject(), nullptr);

  const AutomationValue count =
      AutomationValue::Object(ObjectWithDefault(AutomationValue::Integer(5)));
  EXPECT_EQ(count.AsNumber(), 5);
  EXPECT_EQ(count.AsAnsi(), "5");
  EXPECT_TRUE(count.AsBoolean());

  // A default value that is again an object is followed.
  const AutomationValue nested = AutomationValue::Object(
      ObjectWithDefault(AutomationValue::Object(ObjectWithDefault(AutomationValue::Ansi("in")))));
  EXPECT_EQ(nested.AsAnsi(), "in");

  // No default value, or one that never ends, reads as empty instead of failing or looping.
  const AutomationValue none = AutomationValue::Object(std::make_shared<RecordingObject>());
  EXPECT_EQ(none.AsAnsi(), "");
  EXPECT_EQ(none.AsNumber(), 0);
  std::weak_ptr<RecordingObject> weakSelf;
  // The object answers every invocation with itself; it holds only a weak pointer to itself, so it
  // does not keep itself alive.
  auto looping = std::make_shared<RecordingObject>(
      [&weakSelf](std::string_view, InvokeKind) -> std::optional<AutomationValue> {
        return AutomationValue::Object(weakSelf.lock());
      });
  weakSelf = looping;
  EXPECT_EQ(AutomationValue::Object(looping).AsAnsi(), "");
  EXPECT_EQ(AutomationValue::Object(looping).AsNumber(), 0);
  // The two reads together may ask at most 32 times, so each read follows the chain a bounded
  // number of steps and then gives up as empty.
  EXPECT_LE(looping->records.size(), 2u * 16u)
      << "the default value must be followed a bounded way";

  // A null object pointer makes an empty value, not an object value.
  EXPECT_TRUE(AutomationValue::Object(nullptr).IsEmpty());
}

TEST(AutomationValueTest, ByteArraysHoldEveryByteAndOnlyReadAsBytes) {
  std::vector<std::uint8_t> source = {0x00, 0x41, 0xFF, 0x00, 0x80};
  const AutomationValue copied = AutomationValue::ByteArray(std::span<const std::uint8_t>(source));
  // The value keeps its own copy, so changing the source afterwards leaves the stored second byte
  // 0x41.
  source[1] = 0x42;  // the value owns its copy
  const std::span<const std::uint8_t> bytes = copied.AsBytes();
  EXPECT_EQ(copied.GetKind(), Kind::kByteArray);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<std::uint8_t>{0x00, 0x41, 0xFF, 0x00, 0x80}));

  const AutomationValue empty = AutomationValue::ByteArray(std::vector<std::uint8_t>{});
  EXPECT_EQ(empty.GetKind(), Kind::kByteArray);
  EXPECT_TRUE(empty.AsBytes().empty());

  // Only byte-array values give bytes; text and numbers give an empty span instead of a
  // conversion.
  EXPECT_TRUE(AutomationValue::Ansi("AB").AsBytes().empty());
  EXPECT_TRUE(AutomationValue::Integer(1).AsBytes().empty());
  // Going the other way, a byte array reads as 0 and as no object.
  EXPECT_EQ(copied.AsNumber(), 0);
  EXPECT_EQ(copied.AsObject(), nullptr);
}

}  // namespace
}  // namespace vantorel::platform
