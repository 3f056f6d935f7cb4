#include "time/locale_format.h"

#include <string>
#include <string_view>

#include "platform/clock/local_time.h"
#include "text/text_primitives.h"
#include "time/number_text.h"

namespace vantorel {
namespace {

// The size of the buffers the formatting calls write into.
constexpr int kFormatBufferSize = 50;
constexpr int kLocaleValueBufferSize = 4;

using FormatCall = int (*)(platform::LCID, std::uint32_t, const platform::SYSTEMTIME*, const char*,
                           char*, int);

// One part of the text, formatted into a buffer of spaces; a failing call gives the empty part,
// whatever it may have left in the buffer.
Text FormatPart(FormatCall format, std::uint32_t flags, const platform::SYSTEMTIME& value,
                const Text& picture) {
  std::string buffer(SpaceText(kFormatBufferSize).View());
  if (format(platform::LOCALE_NEUTRAL, flags, &value, picture.CStr(), buffer.data(),
             kFormatBufferSize) == 0) {
    return Text();
  }
  return Text(std::string_view(buffer));  // up to the NUL the call wrote
}

}  // namespace

Text FormatDateTimeLocal(DateTime value, const Text& datePicture, const Text& timePicture,
                         bool force24Hour) {
  platform::SYSTEMTIME systemTime{};
  if (platform::VariantTimeToSystemTime(value, &systemTime) != 1) return Text();
  const Text datePart = TextLength(datePicture) >= 3
                            ? FormatPart(&platform::GetDateFormatA, 0, systemTime, datePicture)
                            : Text();
  const std::uint32_t timeFlags = force24Hour ? platform::TIME_FORCE24HOURFORMAT : 0;
  const Text timePart =
      TextLength(timePicture) >= 3
          ? FormatPart(&platform::GetTimeFormatA, timeFlags, systemTime, timePicture)
          : Text();
  return TrimText(JoinTexts(datePart, " ", timePart));
}

std::int32_t QueryLocale24Hour() {
  // A call that fails leaves the spaces, which read as 0: the 12-hour clock.
  std::string buffer(SpaceText(kLocaleValueBufferSize).View());
  platform::GetLocaleInfoA(platform::LOCALE_NEUTRAL, platform::LOCALE_ITIME, buffer.data(),
                           kLocaleValueBufferSize);
  return TextToInteger(Text(std::string_view(buffer)));
}

}  // namespace vantorel
