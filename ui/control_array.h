#pragma once
// A control array: widgets of one kind that share a name and are told apart
// by an index, as in `Mains_ULN_label(16)` or `Cmd_Set(0)`. Indexes need not
// be contiguous. The widgets belong to their parents; the array only points.

#include <QObject>
#include <QtGlobal>
#include <map>

namespace qrw {

template <class T> class ControlArray {
public:
    void insert(int index, T* control) { controls_[index] = control; }

    // The element at `index`. An index the array does not hold is a
    // programming error: caught by an assertion in debug builds, nullptr
    // otherwise.
    T* operator()(int index) const
    {
        T* control = find(index);
        Q_ASSERT_X(control, "ControlArray", "no element with this index");
        return control;
    }

    // The element at `index`, or nullptr when the array holds none there.
    T* find(int index) const
    {
        const auto it = controls_.find(index);
        return it == controls_.end() ? nullptr : it->second;
    }

    bool empty() const { return controls_.empty(); }

    // The index of `control` (for a handler shared by the elements), or -1.
    int index_of(const QObject* control) const
    {
        for (const auto& [index, element] : controls_)
            if (element == control)
                return index;
        return -1;
    }

private:
    std::map<int, T*> controls_;
};

} // namespace qrw
