#pragma once
// A control array: widgets of one kind that share a name and are told apart
// by an index, as in `Mains_ULN_label(16)` or `Cmd_Set(0)`. Indexes need not
// be contiguous. The widgets belong to their parents; the array only points.

#include <QObject>
#include <QtGlobal>
#include <map>
#include <vector>

namespace qrw {

template <class T> class ControlArray {
public:
    void insert(int index, T* control) { controls_[index] = control; }

    // The element at `index`. An index the array does not hold is a
    // programming error: caught by an assertion in debug builds, nullptr
    // otherwise.
    T* operator()(int index) const
    {
        const auto it = controls_.find(index);
        Q_ASSERT_X(it != controls_.end(), "ControlArray", "no element with this index");
        return it == controls_.end() ? nullptr : it->second;
    }

    bool contains(int index) const { return controls_.count(index) != 0; }
    int size() const { return int(controls_.size()); }
    bool empty() const { return controls_.empty(); }

    // The indexes held, in ascending order.
    std::vector<int> indexes() const
    {
        std::vector<int> out;
        out.reserve(controls_.size());
        for (const auto& [index, control] : controls_)
            out.push_back(index);
        return out;
    }

    // The index of `control` (for a handler shared by the elements), or -1.
    int index_of(const QObject* control) const
    {
        for (const auto& [index, element] : controls_)
            if (element == control)
                return index;
        return -1;
    }

    // Iterates (index, element) pairs in ascending index order.
    auto begin() const { return controls_.begin(); }
    auto end() const { return controls_.end(); }

private:
    std::map<int, T*> controls_;
};

} // namespace qrw
