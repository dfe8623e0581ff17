#pragma once
// Decodes whole gzip members on threads of its own, for a gzip reader whose stream names each
// member's length (GzipMemberLength.h): the reader hands over each member's bytes as it reads
// them, the threads decode several at once, and the reader takes them back in the order it handed
// them over, each decoded or not.
//
// A member counts as decoded only when its deflate data ends exactly where its trailer starts, its
// trailer's CRC-32 and length match the data and the trailer is the last of its bytes: then the
// data is what decoding the stream one member after another gives there. Anything else (damaged
// data, a cut member, a length that does not match) is left to the reader, which decodes those
// bytes itself and so finds the fault where it would have anyway.
//
// Memory: at most Capacity() members held, each of at most kMaxData bytes of data and about as
// many of its own.

#include "CoreSystem/Inflater.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace CoreSystem {

class GzipMemberPool {
public:
    // The largest member handed over: its data (the trailer's length) and its bytes after the
    // header. Larger ones the reader decodes itself.
    static constexpr size_t kMaxData = 4u << 20;
    static constexpr size_t kMaxBytes = kMaxData + kMaxData / 16 + 4096;
    // The most threads a pool starts.
    static constexpr unsigned kMaxThreads = 4;

    struct Member {
        std::vector<unsigned char> header;  // its header as read (kept in case the reader needs it again)
        std::vector<unsigned char> body;    // its deflate data and trailer, as far as the input held them
        std::vector<unsigned char> data;    // when decoded: what it holds
        bool decoded = false;
    };

    // Starts up to threads threads (at most kMaxThreads); none where the system gives none.
    GzipMemberPool(Inflater::Kind kind, unsigned threads);
    // Stops the threads; members not taken back are dropped.
    ~GzipMemberPool();
    GzipMemberPool(const GzipMemberPool&) = delete;
    GzipMemberPool& operator=(const GzipMemberPool&) = delete;

    bool Started() const { return !threads_.empty(); }
    // How many members it holds at most, and holds now (handed over, not taken back).
    size_t Capacity() const { return capacity_; }
    size_t Held() const;

    // Hands a member over to be decoded; at most Capacity() may be held.
    void Hand(std::unique_ptr<Member> member);
    // After Held() > 0: the member handed over first of those held, once its thread is done with it.
    std::unique_ptr<Member> TakeOldest();
    // Every member held, in order, once no thread works on any; those not yet decoded stay so.
    std::vector<std::unique_ptr<Member>> TakeAll();

    // Decodes member's body with the inflater as said above; sets data and decoded.
    static void Decode(Inflater& inflater, Member& member);

    // The threads a reader's pool is given on this machine: one for each core beyond two (the
    // caller's and the reader's), at most kMaxThreads; 0 where that leaves none.
    static unsigned ThreadsForThisMachine();

private:
    enum class State { Waiting, Working, Done };
    struct Slot {
        std::unique_ptr<Member> member;
        State state = State::Waiting;
    };
    void Run(Inflater::Kind kind);

    size_t capacity_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable work_;  // a member waits, or the pool stops
    std::condition_variable done_;  // a thread finished a member
    std::deque<Slot> slots_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace CoreSystem
