/*
 * Builds the table from COM1..COM16 to device names. from_environment uses QRW418_PORTS through
 * from_text when it is set and not blank, and from_system otherwise. On Windows each number names
 * itself. Elsewhere the ports Qt reports are ranked by device_group, sorted by natural_less and
 * numbered in that order by from_devices, with links from stable_names_in used in place of their
 * targets. Slots are indexed by the number itself (slot 0 unused), and device and set_device
 * ignore numbers outside 1..16.
 */
#include "link/port_map.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTextStream>
#include <algorithm>

namespace qrw {

namespace {

// Rank of a Linux serial device: built-in UARTs, then USB adapters; -1 for
// devices that are not serial ports of the PC (pseudo-terminals and others).
int device_group(const QString& name)
{
    // The index of the group is its rank: "ttyS0" gives 0, "ttyUSB1" gives 1, and "ttySAC0" and a
    // bare "ttyS" give -1, because the rest must be one or more digits.
    static const QStringList groups[] = {{"ttyS", "ttyAMA"}, {"ttyUSB", "ttyACM"}};
    for (int g = 0; g < 2; ++g)
        for (const auto& prefix : groups[g])
            if (name.startsWith(prefix) && name.size() > prefix.size() &&
                std::all_of(name.begin() + prefix.size(), name.end(),
                            [](QChar c) { return c.isDigit(); }))
                return g;
    return -1;
}

// A name split before the digits it ends with (none: the second part is
// empty). The map's texts are read by hand: a regular expression's engine
// costs the program's start more than the reading does.
std::pair<QStringView, QStringView> split_number(QStringView name)
{
    // "ttyUSB10" splits into "ttyUSB" and "10", "ttyS" into "ttyS" and "", and "123" into "" and
    // "123".
    qsizetype digits_from = name.size();
    while (digits_from > 0 && name[digits_from - 1].isDigit())
        --digits_from;
    return {name.first(digits_from), name.sliced(digits_from)};
}

// Natural order: prefix, then the number after it.
bool natural_less(const QString& a, const QString& b)
{
    const auto [prefix_a, number_a] = split_number(a);
    const auto [prefix_b, number_b] = split_number(b);
    // "ttyUSB2" comes before "ttyUSB10" by number, where plain text order would put "ttyUSB10"
    // first; different prefixes or a missing number fall back to text order.
    if (!number_a.isEmpty() && !number_b.isEmpty() && prefix_a == prefix_b)
        return number_a.toULongLong() < number_b.toULongLong();
    return a < b;
}

// One entry "COMn = device" of the environment's map, blanks allowed around
// its parts and "COM" in any case: n (one or two digits) and the device; n
// is 0 when the entry is not of this form.
std::pair<int, QString> map_entry(QStringView entry)
{
    QStringView rest = entry.trimmed();
    if (!rest.startsWith(u"COM", Qt::CaseInsensitive))
        return {0, {}};
    rest = rest.sliced(3);
    int n = 0;
    qsizetype digits = 0;
    // At most three digits are read, so that a third digit can be seen and the entry rejected: "
    // com07 = /dev/ttyS0 " gives 7, "COM100=x" gives 0, and "COM0=x" gives 0, which from_text's
    // range check rejects.
    while (digits < rest.size() && digits < 3 && rest[digits] >= u'0' && rest[digits] <= u'9')
        n = n * 10 + (rest[digits++].unicode() - u'0');
    rest = rest.sliced(digits).trimmed();
    if (digits == 0 || digits > 2 || !rest.startsWith(u'='))
        return {0, {}};
    const QStringView device = rest.sliced(1).trimmed();
    if (device.isEmpty() || device.contains(u'\n'))
        return {0, {}};
    return {n, device.toString()};
}

} // namespace

PortMap PortMap::from_environment()
{
    const QString text = qEnvironmentVariable("QRW418_PORTS");
    if (!text.trimmed().isEmpty()) {
        QTextStream err(stderr);
        return from_text(text, &err);
    }
    return from_system();
}

PortMap PortMap::from_system()
{
#ifdef Q_OS_WIN
    PortMap map;
    for (int n = first_port; n <= last_port; ++n)
        map.set_device(n, QStringLiteral("COM%1").arg(n));
    return map;
#else
    QStringList paths;
    for (const auto& info : QSerialPortInfo::availablePorts())
        paths << info.systemLocation();
    return from_devices(paths, stable_names_in());
#endif
}

QHash<QString, QString> PortMap::stable_names_in(const QString& directory)
{
    QHash<QString, QString> names;
    const QDir dir(directory);
    // Entries come in name order and the first link found for a target is kept, so of two links to
    // one device the alphabetically first names it; a link whose target cannot be resolved is
    // skipped.
    for (const QFileInfo& link : dir.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        if (!link.isSymLink())
            continue;
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty() && !names.contains(target))
            names.insert(target, link.absoluteFilePath());
    }
    return names;
}

PortMap PortMap::from_devices(const QStringList& device_paths,
                              const QHash<QString, QString>& stable_names)
{
    std::vector<std::pair<int, QString>> found;
    for (const auto& path : device_paths) {
        const QString name = path.section(QLatin1Char('/'), -1);
        const int group = device_group(name);
        if (group >= 0)
            found.emplace_back(group, path);
    }
    // /dev/ttyUSB1, /dev/ttyS0 and /dev/ttyUSB0 become COM1 ttyS0, COM2 ttyUSB0 and COM3 ttyUSB1;
    // devices past the sixteenth are dropped.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return natural_less(a.second.section(QLatin1Char('/'), -1),
                            b.second.section(QLatin1Char('/'), -1));
    });
    PortMap map;
    int n = first_port;
    for (const auto& [group, path] : found) {
        if (n > last_port)
            break;
        // A path without a stable name is used as it is.
        map.set_device(n++, stable_names.value(path, path));
    }
    return map;
}

int PortMap::com_of(const QString& device) const
{
    // An empty device matches no slot, so an empty slot never answers.
    for (int n = first_port; n <= last_port; ++n)
        if (!device.isEmpty() && devices_[std::size_t(n)] == device)
            return n;
    return 0;
}

PortMap PortMap::merged_with(const PortMap& fresh) const
{
    // With COM1=A, COM3=B in this map and COM1=B, COM2=C in fresh, B stays COM3 and C takes COM2.
    // free_number never moves back, because a filled slot stays filled.
    PortMap merged = *this;
    int free_number = first_port;
    for (int n = first_port; n <= last_port; ++n) {
        const QString device = fresh.device(n);
        if (device.isEmpty() || merged.com_of(device) != 0)
            continue;
        while (free_number <= last_port && !merged.device(free_number).isEmpty())
            ++free_number;
        if (free_number > last_port)
            break;
        merged.set_device(free_number, device);
    }
    return merged;
}

PortMap PortMap::from_text(QStringView text, QTextStream* warnings)
{
    PortMap map;
    // A blank part is passed over without a warning; a later entry for the same number replaces an
    // earlier one.
    for (const auto part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (part.trimmed().isEmpty())
            continue;
        const auto [n, device] = map_entry(part);
        if (n < first_port || n > last_port) {
            if (warnings)
                *warnings << "QRW418_PORTS: skipped \"" << part.toString()
                          << "\" (expected COMn=device with n from 1 to 16)\n"
                          << Qt::flush;
            continue;
        }
        map.set_device(n, device);
    }
    return map;
}

QString PortMap::device(int com_number) const
{
    if (com_number < first_port || com_number > last_port)
        return {};
    return devices_[std::size_t(com_number)];
}

void PortMap::set_device(int com_number, const QString& device)
{
    if (com_number >= first_port && com_number <= last_port)
        devices_[std::size_t(com_number)] = device;
}

} // namespace qrw
