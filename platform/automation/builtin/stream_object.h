// "Adodb.Stream": an in-memory stream that is filled with bytes and read back as text in a named
// charset. The system uses it to re-decode page bodies and to read byte buffers as UTF-16.
//
// Members, named without regard to case:
//   Type      1 = binary, 2 = text (the default of a new stream). It may change while the stream
//             is closed, or while it is open only at position 0.
//   Mode      0 = unknown (the default), 1 = read, 2 = write, 3 = read/write. It may change only
//             while the stream is closed; a read-only stream refuses Write, a write-only one
//             ReadText.
//   Position  the byte offset of the next read or write, 0 to Size; open streams only.
//   Size      the number of bytes held (read-only); open streams only.
//   Charset   the charset of text reads, "unicode" (UTF-16, low byte first) by default; any charset
//             name the system knows, by its IANA name or an alias (the code-page family's
//             charsets). An unknown name fails the write and leaves the charset in force. A
//             byte-order mark at the very start of the stream (FF FE for "unicode", EF BB BF for
//             UTF-8) is not part of the text, nor is an odd last byte of UTF-16.
//   Open      opens an empty stream at position 0.
//   Write     (a byte array) binary streams only: writes the bytes at the position, over what is
//             there and past the end, and moves the position behind them.
//   ReadText  ([count]) text streams only: decodes from the position to the end (no count, or -1),
//             or that many UTF-16 units (a character is not cut, so a few more may come), and
//             moves the position behind the bytes it decoded. Bytes that are not valid in the
//             charset become U+FFFD; decoding never fails. Counted reads one after the other read
//             as one read would: a charset's shift state carries over from one to the next.
//   Close     closes the stream and drops its bytes.
// A member used in a state that does not allow it fails: it gives no value, which the holder turns
// into false or the empty result. Nothing throws.
//
// An object is used only on the thread that created it.
#pragma once

#include <memory>

#include "platform/automation/automation_dispatch.h"

namespace vantorel::platform {

// A new object of this class; null when it cannot be made.
std::shared_ptr<AutomationDispatch> CreateStreamObject();

}  // namespace vantorel::platform
