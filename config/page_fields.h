// The fields of the settings pages: where each sits in its page's Set payload
// (and so in a message 43 answer, one byte further on), how wide it is, how
// Set reads it from its control and how an answer writes it back.
//
// Every multi-byte field goes on the wire big-endian through PutBigEndian and
// comes back through GetBigEndian; both check the field against the length of
// the buffer, so no page builds or reads bytes by hand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ui.h"

namespace trelvix {

// Writes the low `width` bytes (1, 2 or 4) of value at payload[at], most
// significant first. False, and nothing written, when the field does not lie
// inside the size bytes of the payload or the width is not 1, 2 or 4.
bool PutBigEndian(uint8_t* payload, size_t size, size_t at, unsigned width, uint32_t value);
// The field of `width` bytes (1, 2 or 4) at data[at], most significant first,
// as an unsigned number; 0 when it does not lie inside the length bytes.
uint32_t GetBigEndian(const uint8_t* data, size_t length, size_t at, unsigned width);
// The same field read as a two's-complement number of its width.
int32_t GetSignedBigEndian(const uint8_t* data, size_t length, size_t at, unsigned width);

enum class FieldKind : uint8_t {
    Integer,    // an edit read as an integer from low to high
    Decimal,    // an edit read as decimal text, sent in tenths from low to high
    Selection,  // a list: the selected index, 0 to high
    Check,      // a three-state box: 0 unchecked, 1 checked
};

// One field of a page: a control and its bytes in the Set payload. The
// refusal text is the range text of Integer and Decimal fields ("Bad
// selection" and "Indeterminate" are the same for every field).
struct PageField {
    int control;
    FieldKind kind;
    uint8_t at;     // Set byte of the field's first byte
    uint8_t width;  // 1, 2 or 4
    bool isSigned;  // answers show it as a signed number
    int32_t low;    // Integer: the value; Decimal: tenths
    int32_t high;   // Integer: the value; Decimal: tenths; Selection: the last index
    const char16_t* refusal;
    const char16_t* caption;
};

// A page's Set payload: its message ID in byte 0, its length, its fields in
// the order Set reads them.
struct PageLayout {
    uint8_t messageId;
    uint8_t length;
    const PageField* fields;
    size_t count;
};

// The longest Set payload of the settings pages (message 128).
constexpr size_t kLongestSetPayload = 25;

// Set: reads every field of the layout in order into payload (which the
// caller has cleared, at least layout.length bytes). The first field that
// fails raises its box and ends the reading: false.
bool ReadPageFields(platform::DialogId page, const PageLayout& layout, uint8_t* payload);
// Reads one field into payload; false (its box raised) when it fails.
bool ReadPageField(platform::DialogId page, const PageField& field, uint8_t* payload, size_t size);
// Sends the payload of layout.length bytes with the message ID in byte 0.
void SendPagePayload(const PageLayout& layout, uint8_t* payload);
// The page's whole Set: reads the fields and, when every one passed, sends.
void SetPageFields(platform::DialogId page, const PageLayout& layout);

// Writes the fields of an answer (message 43: byte 0 = 43, byte 1 = sub-ID,
// then Set byte k in byte k + 1) into `page`: numbers as decimal text (signed
// when the field is), decimal fields in tenths as "%.1f", lists by index
// (none when the index is not an item), boxes checked when not 0.
void FillPageFields(platform::DialogId page, const PageLayout& layout, const uint8_t* answer,
                    uint16_t length);
// The answer length a fill of the layout reads: the sub-ID and the payload.
constexpr uint16_t AnswerLength(const PageLayout& layout) {
    return static_cast<uint16_t>(layout.length + 1);
}

// Registers a page whose Set is SetPageFields and whose answer fill is
// FillPageFields with this layout (the layout must outlive the program's
// use of the sheet; the pages' layouts are constants). False when the page
// is not one of the sheet's or too many are registered.
bool RegisterFieldPage(const PageLayout& layout);

// Notes a layout whose fields a page reads (RegisterFieldPage notes its own),
// so that FindPageField can describe them. False when too many are noted.
bool DescribePageFields(const PageLayout& layout);
// The field of a noted layout that reads the page's control, or nullptr.
const PageField* FindPageField(platform::DialogId page, int control);

// The value of a field in Set byte `at` of an answer (byte at + 1).
uint32_t AnswerField(const uint8_t* answer, uint16_t length, size_t at, unsigned width);

// Writes an unsigned number as the decimal text of a control.
void ShowNumber(platform::DialogId page, int control, uint32_t value);
// Checks a box when value is not 0, unchecks it otherwise.
void ShowCheck(platform::DialogId page, int control, uint32_t value);
// Writes tenths as a number with one decimal ("%.1f").
void ShowTenths(platform::DialogId page, int control, int32_t tenths);

}  // namespace trelvix
