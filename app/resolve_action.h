// The resolve action: what a click on 按钮1 does, and the pieces it is made of.
//
// OnResolveClicked reads the format box and the page address through the GUI runtime, asks the
// resolver service with a plain GET through AccessPage, decodes the reply's escapes, cuts the
// download address (or else the service's message) out of it and appends a time-stamped entry to
// the output box. Whatever goes wrong, an entry is appended, its value line saying why there is
// no value; nothing else is shown. It keeps no state between clicks, so a click dispatched while a
// request waits runs a whole nested action of its own, whose entry comes first.
//
// GUI thread only (the request blocks it, and AskResolver with it). The other pieces are pure
// functions of their arguments.
#pragma once

#include <cstdint>

#include "text/text.h"
#include "time/date_time.h"

namespace vantorel {

// The resolver request address: "https://", the resolver host in force (app/settings.h),
// "/api/ferrostock.php?url=", the page address as it stands (nothing escaped), "&fs=" and "1" for
// the picture format, else "2".
Text ResolverAddress(const Text& pageAddress, bool pictureFormat);

// The value after the first `url":"` up to the next `"`; when the reply has no `url":"`, the same
// after `msg":"`. Empty when the marker or its closing quote is missing.
Text ReplyValue(const Text& reply);

// What one request to the resolver service gave.
struct ResolverReply {
  Text text;              // the page text, its escapes decoded
  Text statusText;        // AccessPage's status text
  Text failureDetail;     // AccessPage's failure detail
  bool answered = false;  // a response arrived: its header block was read
  Text responseStatus;    // when answered, the status line's code and reason; AccessPage's
                          // status text holds its 713 text instead when the reply broke off
};

// Asks the resolver at `resolverAddress` (as ResolverAddress makes it) with a plain GET through
// AccessPage. `timeoutSeconds` is AccessPage's: the action leaves it at 0, AccessPage's 30 seconds.
ResolverReply AskResolver(const Text& resolverAddress, std::int32_t timeoutSeconds = 0);

// The entry's value line. When the reply holds a value, the value as ReplyValue cuts it, whatever
// the status (the service's message may come with an error status); `url":""` is the service's
// empty answer and stays an empty line. Otherwise the line says briefly why there is no value:
//   the request failed             its numbered status text and the failure detail:
//                                  "711 发送请求失败! 12029 无法连接到服务器（…）"
//   a status other than 2xx        "服务器返回 " and the status line: "服务器返回 500 Internal …"
//   the reply broke off            "回复中断：" and the failure detail
//   a marker without its closing   the reply was cut short, and a value cut short would be
//   quote                          wrong: "回复不完整：下载地址没有结尾的引号" (or "消息…")
//   neither marker                 "回复中既无下载地址也无消息"
Text ValueLine(const ResolverReply& reply);

// "2020年2月1日13时5分9秒", shortened to "13时5分" when the seconds are 0, to "13时" when the
// minutes are too, and to the date alone at midnight. Numbers without leading zeros.
Text TimestampText(DateTime value);

// The entry for the output box: the time-stamp text, CR LF, the value, CR LF.
Text OutputEntry(DateTime when, const Text& value);

// The handler of 按钮1's click.
void OnResolveClicked();

}  // namespace vantorel
