// Reading a page's fields into its Set payload and writing an answer's fields
// back into the page, through the one big-endian helper.
#include "config/page_fields.h"

#include <cmath>

#include "config/config_sheet.h"
#include "framing/transmit_queue.h"
#include "platform/text.h"

namespace trelvix {

namespace {

// The order of the tests matters: at <= size comes before size - at, because that unsigned
// difference would wrap round for a field starting past the end and let it through. With size 9,
// four bytes at 5 fit (4 <= 4), four at 6 do not (4 > 3).
bool FieldFits(size_t size, size_t at, unsigned width) {
    return (width == 1 || width == 2 || width == 4) && at <= size && width <= size - at;
}

// The pages whose Set and fill are their layout alone. Written at start-up.
constexpr size_t kFieldPageCapacity = 8;
// Holds pointers to the callers' layouts, one per message ID; the first gFieldPageCount entries
// are valid and none is ever taken out.
const PageLayout* gFieldPages[kFieldPageCapacity];
size_t gFieldPageCount = 0;

const PageLayout* FieldPageLayout(platform::DialogId page) {
    for (size_t i = 0; i < gFieldPageCount; ++i)
        if (gFieldPages[i]->messageId == page) return gFieldPages[i];
    return nullptr;
}

// Every layout a page reads its fields by, for those that describe a field.
constexpr size_t kDescribedCapacity = 16;
// Kept apart from gFieldPages because pages with a Set of their own are described here too,
// without getting the shared callbacks.
const PageLayout* gDescribed[kDescribedCapacity];
size_t gDescribedCount = 0;

void SetFieldPage(platform::DialogId page) {
    if (const PageLayout* layout = FieldPageLayout(page)) SetPageFields(page, *layout);
}

// The answer's sub-ID names the layout; the showing page may be another.
void FillFieldPage(platform::DialogId page, const uint8_t* answer, uint16_t length) {
    // Reading answer[1] relies on the caller: HandleCommandParameters has found this callback by
    // the same sub-ID and dropped answers shorter than the registered answer length.
    if (const PageLayout* layout = FieldPageLayout(answer[1]))
        FillPageFields(page, *layout, answer, length);
}

}  // namespace

bool PutBigEndian(uint8_t* payload, size_t size, size_t at, unsigned width, uint32_t value) {
    if (!FieldFits(size, at, width)) return false;
    // The shift falls from the top byte to 0: for width 2 and value 0x1234, i = 0 shifts by 8 and
    // stores 0x12, i = 1 stores 0x34. Bits above the width are dropped.
    for (unsigned i = 0; i < width; ++i)
        payload[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    return true;
}

uint32_t GetBigEndian(const uint8_t* data, size_t length, size_t at, unsigned width) {
    // The 0 for a field outside the data looks like a real 0, so a caller that must tell them
    // apart checks the length first.
    if (!FieldFits(length, at, width)) return 0;
    uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = value << 8 | data[at + i];
    return value;
}

int32_t GetSignedBigEndian(const uint8_t* data, size_t length, size_t at, unsigned width) {
    const uint32_t value = GetBigEndian(data, length, at, width);
    // Narrowing to the field's own width before widening to 32 bits is what extends the sign: one
    // byte 0xFF gives -1 and two bytes 0xFFFE give -2, where the unsigned reading gives 255 and
    // 65534.
    switch (width) {
        case 1:
            return static_cast<int8_t>(value);
        case 2:
            return static_cast<int16_t>(value);
        default:
            return static_cast<int32_t>(value);
    }
}

// Each kind is brought to one int32_t first, so the bytes are written in a single place at the
// end, and a control that fails leaves the payload untouched.
bool ReadPageField(platform::DialogId page, const PageField& field, uint8_t* payload, size_t size) {
    int32_t value = 0;
    switch (field.kind) {
        case FieldKind::Integer:
            if (!ReadIntegerField(page, field.control, field.low, field.high, field.refusal,
                                  field.caption, &value))
                return false;
            break;
        // The table keeps the limits in tenths, while the user types whole units: a high of 1000
        // allows up to 100.0, and an entry of 12.5 is sent as 125.
        case FieldKind::Decimal: {
            double number = 0;
            if (!ReadDecimalField(page, field.control, field.low / 10.0, field.high / 10.0,
                                  field.refusal, field.caption, &number))
                return false;
            // Tenths, halves away from zero; the range test keeps it small.
            value = static_cast<int32_t>(std::lround(number * 10.0));
            break;
        }
        // The reader takes the number of items, the table holds the last index, hence the + 1: a
        // high of 7 means eight items.
        case FieldKind::Selection: {
            int index = 0;
            if (!ReadSelectionField(page, field.control, field.high + 1, field.caption, &index))
                return false;
            value = index;
            break;
        }
        case FieldKind::Check: {
            uint8_t state = 0;
            if (!ReadCheckField(page, field.control, field.caption, &state)) return false;
            value = state;
            break;
        }
    }
    // The cast keeps the two's-complement bits, so -1 in a two-byte field goes out as FF FF. A
    // field that lies outside the payload also ends the Set.
    return PutBigEndian(payload, size, field.at, field.width, static_cast<uint32_t>(value));
}

// After a false, the fields before the failing one are already in the payload, so the caller must
// drop it instead of sending it.
bool ReadPageFields(platform::DialogId page, const PageLayout& layout, uint8_t* payload) {
    for (size_t i = 0; i < layout.count; ++i)
        if (!ReadPageField(page, layout.fields[i], payload, layout.length)) return false;
    return true;
}

void SendPagePayload(const PageLayout& layout, uint8_t* payload) {
    payload[0] = layout.messageId;
    SendSirfMessage(payload, layout.length);
}

// The length is tested before any field is read, since ReadPageFields takes layout.length as the
// size of this local buffer. Clearing the buffer makes bytes that no field covers go out as 0.
void SetPageFields(platform::DialogId page, const PageLayout& layout) {
    uint8_t payload[kLongestSetPayload] = {};
    if (layout.length > sizeof payload || !ReadPageFields(page, layout, payload)) return;
    SendPagePayload(layout, payload);
}

// Layouts are told apart by address. The search runs before the capacity test, so noting a known
// layout again succeeds even when the table is full.
bool DescribePageFields(const PageLayout& layout) {
    for (size_t i = 0; i < gDescribedCount; ++i)
        if (gDescribed[i] == &layout) return true;
    if (gDescribedCount == kDescribedCapacity) return false;
    gDescribed[gDescribedCount++] = &layout;
    return true;
}

// A layout of the right page that lacks the control does not end the search, so one page may have
// several layouts noted. The result points into the layout's own table.
const PageField* FindPageField(platform::DialogId page, int control) {
    for (size_t i = 0; i < gDescribedCount; ++i) {
        if (gDescribed[i]->messageId != page) continue;
        for (size_t k = 0; k < gDescribed[i]->count; ++k)
            if (gDescribed[i]->fields[k].control == control) return &gDescribed[i]->fields[k];
    }
    return nullptr;
}

// The result of DescribePageFields is not used: a page still registers when that table is full,
// only FindPageField will not know it. Registering the same layout twice is accepted, but a second
// layout for the same message ID is refused.
bool RegisterFieldPage(const PageLayout& layout) {
    DescribePageFields(layout);
    const PageLayout* known = FieldPageLayout(layout.messageId);
    if (known == nullptr) {
        if (gFieldPageCount == kFieldPageCapacity) return false;
        gFieldPages[gFieldPageCount++] = &layout;
    } else if (known != &layout) {
        return false;
    }
    // The two callbacks are shared by these pages and look the layout up by ID at each call, so
    // the entry in gFieldPages has to be made first.
    return RegisterConfigPage(
        {layout.messageId, nullptr, SetFieldPage, nullptr, FillFieldPage, AnswerLength(layout)});
}

// Answers carry message ID 43 ahead of the sub-ID, which moves each Set byte up by one: Set byte 5
// is answer byte 6.
uint32_t AnswerField(const uint8_t* answer, uint16_t length, size_t at, unsigned width) {
    return GetBigEndian(answer, length, at + 1, width);
}

void ShowNumber(platform::DialogId page, int control, uint32_t value) {
    platform::SetControlNumber(page, control, value, false);
}

void ShowCheck(platform::DialogId page, int control, uint32_t value) {
    platform::SetControlCheck(page, control,
                              value != 0 ? platform::kChecked : platform::kUnchecked);
}

// The buffer holds the longest result, "-214748364.8", with room to spare; 125 shows as "12.5" and
// -5 as "-0.5".
void ShowTenths(platform::DialogId page, int control, int32_t tenths) {
    char16_t text[24];
    platform::FormatWide(text, std::size(text), "%.1f", static_cast<double>(tenths) / 10.0);
    platform::SetControlText(page, control, text);
}

void FillPageFields(platform::DialogId page, const PageLayout& layout, const uint8_t* answer,
                    uint16_t length) {
    for (size_t i = 0; i < layout.count; ++i) {
        const PageField& field = layout.fields[i];
        const size_t at = field.at + 1u;
        // A field beyond the answer's length reads as 0 and is still written to its control, so
        // length must be checked before the fill is called.
        const uint32_t raw = GetBigEndian(answer, length, at, field.width);
        switch (field.kind) {
            case FieldKind::Integer:
                if (field.isSigned)
                    platform::SetControlNumber(
                        page, field.control,
                        static_cast<uint32_t>(GetSignedBigEndian(answer, length, at, field.width)),
                        true);
                else
                    ShowNumber(page, field.control, raw);
                break;
            case FieldKind::Decimal:
                ShowTenths(page, field.control,
                           field.isSigned ? GetSignedBigEndian(answer, length, at, field.width)
                                          : static_cast<int32_t>(raw));
                break;
            case FieldKind::Selection:
                SelectItemOrNone(page, field.control, static_cast<int32_t>(raw));
                break;
            case FieldKind::Check:
                ShowCheck(page, field.control, raw);
                break;
        }
    }
}

}  // namespace trelvix
