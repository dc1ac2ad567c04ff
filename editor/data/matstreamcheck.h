#pragma once

#include "matfileextent.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Checks that the compressed variables of a MAT 5 file inflate whole: each
// stream ends, passes its checksum and holds what its array's tag says. A
// large file is checked on threads of its own, in file order, while matio
// reads the variables: the reader waits only for a variable's own check,
// after matio has read it, instead of for all of them before it starts.
class MatStreamCheck
{
public:
    struct Stream
    {
        MatFileExtent::Variable variable;
        const uchar *bytes;
        qint64 length;
        // What its element's tag says the stream inflates to, 0 when unknown.
        qint64 inflatedLength;
    };

    // `mapping` keeps the bytes of `streams`, which are in file order, in place until the checks end.
    MatStreamCheck(std::shared_ptr<const void> mapping, std::vector<Stream> streams);
    ~MatStreamCheck();

    MatStreamCheck(const MatStreamCheck &) = delete;
    MatStreamCheck &operator=(const MatStreamCheck &) = delete;

    // The variable at `index` when its stream does not inflate whole, else
    // null; waits until its check is done.
    const MatFileExtent::Variable *damaged(qint64 index) const;

private:
    enum State : char { Unchecked, Whole, Damaged };

    void checkInOrder();

    const std::shared_ptr<const void> m_mapping;
    const std::vector<Stream> m_streams;
    std::vector<State> m_states;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_checked;
    std::vector<std::thread> m_checkers;
};
