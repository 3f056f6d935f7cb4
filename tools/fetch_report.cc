#include "tools/fetch_report.h"

#include <nlohmann/json.hpp>

#include "http/response_headers.h"
#include "text/code_page_conversion.h"
#include "tools/base64.h"

namespace vantorel::tools {
namespace {

// The redirect location is a header line's value, cut from a block split at CR LF, so it can never
// be CR LF itself: a variable that still holds this after the call was not written.
constexpr const char* kUnwritten = "\r\n";

}  // namespace

FetchOutputs PerformFetch(AccessPageParameters parameters, const FetchOptions& options) {
  FetchOutputs outputs;
  outputs.submittedCookies = TextFromUtf8(options.submittedCookies);
  outputs.returnedCookies = TextFromUtf8(options.returnedCookies);
  outputs.redirectLocation = kUnwritten;
  parameters.submittedCookies = &outputs.submittedCookies;
  parameters.returnedCookies = &outputs.returnedCookies;
  parameters.responseHeaders = &outputs.responseHeaders;
  parameters.redirectLocation = &outputs.redirectLocation;
  parameters.statusText = &outputs.statusText;
  parameters.failureDetail = &outputs.failureDetail;
  parameters.responseBytes = &outputs.responseBytes;
  outputs.pageText = AccessPage(parameters);
  outputs.redirectLocationWritten = outputs.redirectLocation != Text(kUnwritten);
  if (!outputs.redirectLocationWritten) outputs.redirectLocation = Text();
  return outputs;
}

bool ResponseArrived(const FetchOutputs& outputs) {
  return !outputs.responseHeaders.Empty();
}

bool ResponseComplete(const FetchOutputs& outputs) {
  return ResponseArrived(outputs) &&
         outputs.statusText == StatusTextOfBlock(outputs.responseHeaders);
}

std::string FetchReportJson(const FetchOutputs& outputs) {
  nlohmann::ordered_json report;
  report["pageText"] = TextToUtf8(outputs.pageText);
  report["statusText"] = TextToUtf8(outputs.statusText);
  report["failureDetail"] = TextToUtf8(outputs.failureDetail);
  report["responseHeaders"] = TextToUtf8(outputs.responseHeaders);
  report["returnedCookies"] = TextToUtf8(outputs.returnedCookies);
  report["submittedCookies"] = TextToUtf8(outputs.submittedCookies);
  report["redirectLocation"] = outputs.redirectLocationWritten
                                   ? nlohmann::ordered_json(TextToUtf8(outputs.redirectLocation))
                                   : nlohmann::ordered_json(nullptr);
  report["responseBytes"] = Base64Encode(outputs.responseBytes.Span());
  report["responseBytesLength"] = outputs.responseBytes.Size();
  // The conversion gives valid UTF-8; should a byte slip through anyway, it is replaced rather
  // than thrown over.
  return report.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

}  // namespace vantorel::tools
