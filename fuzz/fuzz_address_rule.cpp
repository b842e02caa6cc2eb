// The module address box for any text: leaving the box always writes back a
// plain number from 1 to 254 that the up-down and the request agree on, and
// leaving it again changes nothing; the request's address byte exists exactly
// for the numbers that round into 0..255 and lies within a half of them; the
// up-down writes texts that the box and the request read as its own value.
//
// Input: the box text, as UTF-8. Its first four bytes (when present) are also
// an up-down value.

#include "common/address_rule.h"
#include "common/number_text.h"
#include "fuzz_check.h"

using namespace qrw;
using namespace qrw::fuzz;

namespace {

void check_left(const QString& text)
{
    const std::string what = "box " + quoted(text) + ": ";
    const AddressBox box = address_box_left(text);
    const std::string got =
        "wrote " + quoted(box.text) + ", up-down " + std::to_string(box.up_down);
    QRW_FUZZ_CHECK(matches(box.text, plain_shape()), what + got);
    const double written = read_number(box.text);
    QRW_FUZZ_CHECK(written >= lowest_module_address && written <= highest_module_address,
                   what + got);
    QRW_FUZZ_CHECK(box.up_down >= lowest_module_address && box.up_down <= highest_module_address,
                   what + got);
    QRW_FUZZ_CHECK(std::fabs(box.up_down - written) <= 0.5, what + got);

    const double number = read_number(text);
    if (number > highest_module_address)
        QRW_FUZZ_CHECK(box.text == u"254", what + got);
    else if (number < lowest_module_address)
        QRW_FUZZ_CHECK(box.text == u"1", what + got);
    else
        QRW_FUZZ_CHECK(box.text == plain_decimal(number), what + got);

    // What the box shows is what a request carries.
    const auto address = module_address(box.text);
    QRW_FUZZ_CHECK(address && int(*address) == box.up_down,
                   what + got + ", request address " +
                       (address ? std::to_string(*address) : std::string("none")));

    const AddressBox again = address_box_left(box.text);
    QRW_FUZZ_CHECK(again == box, what + got + ", then " + quoted(again.text) + ", up-down " +
                                     std::to_string(again.up_down));
}

void check_request_address(const QString& text)
{
    const double number = read_number(text);
    const auto address = module_address(text);
    const std::string what = "box " + quoted(text) + " (" + num(number) + "): request address " +
                             (address ? std::to_string(*address) : std::string("none"));
    // Halves go to the even neighbour: -0.5 gives 0, 255.5 gives 256.
    QRW_FUZZ_CHECK(address.has_value() == (number >= -0.5 && number < 255.5), what);
    if (address)
        QRW_FUZZ_CHECK(std::fabs(*address - number) <= 0.5, what);
}

void check_up_down(int value)
{
    const int expected = std::clamp(value, lowest_module_address, highest_module_address);
    const QString text = address_from_up_down(value);
    const std::string what = "up-down " + std::to_string(value) + " wrote " + quoted(text);
    QRW_FUZZ_CHECK(read_number(text) == expected && matches(text, plain_shape()), what);
    const auto address = module_address(text);
    QRW_FUZZ_CHECK(address && int(*address) == expected, what);
    const AddressBox box = address_box_left(text);
    QRW_FUZZ_CHECK(box.text == text && box.up_down == expected, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = text_of(data, size);
    check_left(text);
    check_request_address(text);
    if (size >= 4)
        check_up_down(value_of<std::int32_t>(data));
    else
        check_up_down(size == 0 ? 0 : data[0]);
    return 0;
}
