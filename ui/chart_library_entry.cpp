// The one function the trend window's library exports for the program that
// loads it (see ui/chart_library.h).

#include "ui/chart_library.h"
#include "ui/trend_window.h"

namespace {

const qrw::TrendEntry entry{
    qrw::trend_entry_version,
    [](std::function<bool()> chinese, qrw::MessageService& messages, QWidget* parent) {
        return new qrw::TrendWindow(std::move(chinese), messages, parent);
    },
    [](qrw::TrendWindow* trend) -> QWidget* { return trend; },
    [](qrw::TrendWindow* trend, qrw::TrendPoint point) { trend->add(std::move(point)); },
    [](qrw::TrendWindow* trend) { trend->retranslate(); },
};

} // namespace

extern "C" Q_DECL_EXPORT const qrw::TrendEntry* qrw_trend_entry()
{
    return &entry;
}
