#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/page_charset.h"
#include "platform/automation/apartment.h"
#include "platform/automation/automation_dispatch.h"
#include "platform/automation/automation_object.h"
#include "platform/automation/automation_value.h"
#include "platform/window/pending_events.h"
#include "text/bytes.h"
#include "text/code_page_conversion.h"
#include "text/regex_object.h"
#include "text/text.h"

namespace vantorel {
namespace {

using namespace literals;  // "…"_gbk
using namespace std::string_literals;
using platform::AutomationValue;
using platform::InvokeKind;

std::string Gbk(const std::string& utf8) {
  return std::string(TextFromUtf8(utf8).View());
}

// Each test counts the pending-event runs and ends with the apartment count where it started.
class PageCharsetTest : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(platform::ApartmentDepth(), apartmentAtStart_); }

  Text Decode(const std::string& body) {
    RegexObject regex;
    return DecodePageText(Bytes::FromView(body), regex);
  }

  const int apartmentAtStart_ = platform::ApartmentDepth();
  int events_ = 0;
  platform::ScopedPendingEventsHandler counter_{[this] { ++events_; }};
};

struct CharsetCase {
  const char* name;
  std::string body;  // raw bytes
  std::string page;  // GBK bytes
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
  *os << c.name;
}

class CharsetTest : public PageCharsetTest, public testing::WithParamInterface<CharsetCase> {};

// Through the platform's own stream and regular-expression objects.
TEST_P(CharsetTest, DecodesByTheDeclaredCharset) {
  const CharsetCase& c = GetParam();
  EXPECT_EQ(Decode(c.body).View(), c.page);
  EXPECT_EQ(events_, 1);  // once after the search, whatever it found
}

const std::string kUtf8Declared = "<meta charset=utf-8>";  // 20 bytes

INSTANTIATE_TEST_SUITE_P(
    Pages, CharsetTest,
    testing::Values(
        CharsetCase{"Utf8WithQuote", "<html><head><meta charset=\"utf-8\"><title>中文标题</title>",
                    Gbk("<html><head><meta charset=\"utf-8\"><title>中文标题</title>")},
        CharsetCase{
            "Utf8InContentAttribute",
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">价格",
            Gbk("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">价格")},
        // Case is ignored in the search.
        CharsetCase{"UpperCaseMeta", "<META CHARSET=UTF-8>中文", Gbk("<META CHARSET=UTF-8>中文")},
        CharsetCase{"Big5", "<meta charset='big5'>\xA4\xA4\xA4\xE5",
                    Gbk("<meta charset='big5'>中文")},
        CharsetCase{"Gb2312Page", "<meta content=\"text/html; charset=gb2312\">" + Gbk("中文"),
                    Gbk("<meta content=\"text/html; charset=gb2312\">中文")},
        CharsetCase{"NoDeclaration", Gbk("<p>中文</p>"), Gbk("<p>中文</p>")},
        // Only the first 1024 bytes are searched.
        CharsetCase{"DeclarationEndsAtByte1024",
                    std::string(1024 - kUtf8Declared.size(), ' ') + kUtf8Declared + "中文",
                    std::string(1024 - kUtf8Declared.size(), ' ') + Gbk(kUtf8Declared + "中文")},
        CharsetCase{"DeclarationAfterByte1024", std::string(1024, ' ') + kUtf8Declared + "中文",
                    std::string(1024, ' ') + kUtf8Declared + "中文"},
        // "." stops at a line break, so a declaration split over lines is not seen.
        CharsetCase{"SplitOverLines", "<meta\ncharset=\"utf-8\">中文",
                    "<meta\ncharset=\"utf-8\">中文"},
        CharsetCase{
            "SplitOverCrLf",
            "<meta http-equiv=\"Content-Type\"\r\n content=\"text/html; charset=utf-8\">中文",
            "<meta http-equiv=\"Content-Type\"\r\n content=\"text/html; charset=utf-8\">中文"},
        // The page text ends at a NUL, decoded or not.
        CharsetCase{"NulWithoutDeclaration", "ab\0cd"s, "ab"},
        CharsetCase{"NulInUtf8Page", kUtf8Declared + "中\0文"s, Gbk(kUtf8Declared + "中")},
        CharsetCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream that records what it is told and reads back a fixed text.
class RecordingStream : public platform::AutomationDispatch {
 public:
  struct Log {
    std::vector<std::string> steps;  // "put Type 1", "get Open", ...
    std::string written;             // the bytes handed to Write
    std::u16string readText = u"解码";
    int created = 0;
  };

  explicit RecordingStream(Log& log) : log_(log) {}

  std::optional<AutomationValue> Invoke(std::string_view name, InvokeKind kind,
                                        std::span<const AutomationValue> args) override {
    std::string step = (kind == InvokeKind::kPut ? "put " : "get ") + std::string(name);
    for (const AutomationValue& arg : args) {
      switch (arg.GetKind()) {
        case AutomationValue::Kind::kByteArray: {
          const std::span<const std::uint8_t> bytes = arg.AsBytes();
          log_.written.assign(bytes.begin(), bytes.end());
          step += " <bytes>";
          break;
        }
        case AutomationValue::Kind::kText:
          step += " " + arg.AsAnsi();
          break;
        default:
          step += " " + std::to_string(static_cast<long long>(arg.AsNumber()));
      }
    }
    log_.steps.push_back(step);
    if (name == "ReadText") return AutomationValue::Wide(log_.readText);
    return AutomationValue();
  }

 private:
  Log& log_;
};

class RecordedStreamTest : public PageCharsetTest {
 protected:
  RecordingStream::Log log_;
  std::weak_ptr<RecordingStream> last_;
  platform::ScopedAutomationClass streamClass_{"Adodb.Stream", [this] {
                                                 ++log_.created;
                                                 auto stream =
                                                     std::make_shared<RecordingStream>(log_);
                                                 last_ = stream;
                                                 return stream;
                                               }};
};

// The stream is driven in the platform's order, gets the whole body (past a NUL too), and its
// text replaces the page text; it is released before the call returns.
TEST_F(RecordedStreamTest, DrivesTheStreamWithTheWholeBody) {
  const std::string body = "<meta charset=GBK>" + Gbk("中") + "\0tail"s;
  EXPECT_EQ(Decode(body).View(), "解码"_gbk.View());
  EXPECT_EQ(log_.steps,
            (std::vector<std::string>{"put Type 1", "put Mode 3", "get Open", "get Write <bytes>",
                                      "put Position 0", "put Type 2", "put Charset GBK",
                                      "get ReadText 1048576", "get Close"}));
  EXPECT_EQ(log_.written, body);
  EXPECT_TRUE(last_.expired());
  EXPECT_EQ(events_, 1);
}

// The text is read in pieces of 2^20 units; a stream that keeps giving whole pieces is not asked
// for more than its bytes can hold (two units per byte at most), so it cannot keep the page open.
TEST_F(RecordedStreamTest, AStreamThatNeverEndsIsAskedNoFurther) {
  log_.readText.assign(std::size_t{1} << 20, u'x');
  const Text page = Decode("<meta charset=utf-8>abc");
  EXPECT_EQ(page.Length(), std::int64_t{1} << 20);
  EXPECT_EQ(std::count(log_.steps.begin(), log_.steps.end(), "get ReadText 1048576"), 1);
}

// A page of several pieces reads as a whole: a character outside the BMP whose two units fall on
// either side of a piece's end stays one character, and a NUL in a later piece still ends it.
TEST_F(PageCharsetTest, APageOfManyPiecesReadsAsAWhole) {
  // After the 21 units of the head, each 4-unit pattern puts U+1F600's lead unit last before every
  // multiple of 2^20 units and its trail unit first after it.
  std::string page = kUtf8Declared + "b";
  while (page.size() < std::size_t{10} << 20) page += "中a\xF0\x9F\x98\x80";
  EXPECT_EQ(Decode(page).View(), Gbk(page));
  const std::size_t cut = page.size() - 5;
  page.insert(cut, 1, '\0');
  EXPECT_EQ(Decode(page).View(), Gbk(page.substr(0, cut)));
}

// Whatever the stream reads replaces the page text, the empty text included.
TEST_F(RecordedStreamTest, EmptyReadTextGivesEmptyPage) {
  log_.readText.clear();
  EXPECT_EQ(Decode("<meta charset=x-unknown>abc").View(), "");
  EXPECT_EQ(log_.created, 1);
}

TEST_F(RecordedStreamTest, OnlyTheLowerCaseGbkNamesSkipTheStream) {
  const struct {
    const char* declared;
    int created;
  } cases[] = {{"gbk", 0}, {"gb2312", 0}, {"GBK", 1}, {"GB2312", 1}, {"Gbk", 1}, {"utf-8", 1}};
  for (const auto& c : cases) {
    log_.created = 0;
    log_.steps.clear();
    Decode(std::string("<meta charset=\"") + c.declared + "\">abc");
    EXPECT_EQ(log_.created, c.created) << c.declared;
    if (c.created == 1) {
      EXPECT_EQ(log_.steps[6], std::string("put Charset ") + c.declared);
    }
  }
}

TEST_F(RecordedStreamTest, EmptyBodyMakesNoStream) {
  EXPECT_EQ(Decode("").View(), "");
  EXPECT_EQ(log_.created, 0);
}

// When the stream cannot be made, the body stays as GBK text.
TEST_F(PageCharsetTest, StreamThatCannotBeCreatedKeepsTheGbkText) {
  platform::ScopedAutomationClass noStream("Adodb.Stream", nullptr);
  const std::string body = kUtf8Declared + "中文";
  EXPECT_EQ(Decode(body).View(), body);
  EXPECT_EQ(events_, 1);
}

// When the search cannot run at all, the body stays as GBK text and no events are processed.
TEST_F(PageCharsetTest, RegularExpressionThatCannotBeCreatedKeepsTheGbkText) {
  platform::ScopedAutomationClass noRegExp("VBScript.RegExp", nullptr);
  const std::string body = kUtf8Declared + "中文";
  EXPECT_EQ(Decode(body).View(), body);
  EXPECT_EQ(events_, 0);
}

}  // namespace
}  // namespace vantorel
