// The resolve action: what a click on 按钮1 does, and the pieces it is made of.
//
// OnResolveClicked reads the format box and the page address through the GUI runtime, asks the
// resolver service with a plain GET through AccessPage, decodes the reply's escapes, cuts the
// download address (or else the service's message) out of it and appends a time-stamped entry to
// the output box. Whatever goes wrong, an entry is appended; nothing else is shown. It keeps no
// state between clicks, so a click dispatched while a request waits runs a whole nested action of
// its own, whose entry comes first.
//
// GUI thread only (the request blocks it). The pieces are pure functions of their arguments.
#pragma once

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

// "2020年2月1日13时5分9秒", shortened to "13时5分" when the seconds are 0, to "13时" when the
// minutes are too, and to the date alone at midnight. Numbers without leading zeros.
Text TimestampText(DateTime value);

// The entry for the output box: the time-stamp text, CR LF, the value, CR LF.
Text OutputEntry(DateTime when, const Text& value);

// The handler of 按钮1's click.
void OnResolveClicked();

}  // namespace vantorel
