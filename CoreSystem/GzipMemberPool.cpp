// Whole gzip members decoded on threads of their own.

#include "CoreSystem/GzipMemberPool.h"

#include "platform/LittleEndian.h"

#include <algorithm>
#include <system_error>

namespace CoreSystem {

namespace {

constexpr size_t kTrailerSize = 8;

}  // namespace

GzipMemberPool::GzipMemberPool(Inflater::Kind kind, unsigned threads)
{
    threads = std::min(threads, kMaxThreads);
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back(&GzipMemberPool::Run, this, kind);
        } catch (const std::system_error&) {
            break;  // as many as the system gave
        }
    }
    // Enough held that every thread has one to decode while the reader takes one and reads the
    // next.
    capacity_ = threads_.size() + 2;
}

GzipMemberPool::~GzipMemberPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

size_t GzipMemberPool::Held() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
}

void GzipMemberPool::Hand(std::unique_ptr<Member> member)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_.push_back(Slot{std::move(member), State::Waiting});
    }
    work_.notify_one();
}

std::unique_ptr<GzipMemberPool::Member> GzipMemberPool::TakeOldest()
{
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return slots_.front().state == State::Done; });
    std::unique_ptr<Member> member = std::move(slots_.front().member);
    slots_.pop_front();
    return member;
}

std::vector<std::unique_ptr<GzipMemberPool::Member>> GzipMemberPool::TakeAll()
{
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] {
        return std::none_of(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.state == State::Working; });
    });
    std::vector<std::unique_ptr<Member>> members;
    for (Slot& slot : slots_) {
        members.push_back(std::move(slot.member));
    }
    slots_.clear();
    return members;
}

void GzipMemberPool::Run(Inflater::Kind kind)
{
    std::unique_ptr<Inflater> inflater = Inflater::Make(kind);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto waiting = slots_.end();
        work_.wait(lock, [&] {
            waiting = std::find_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.state == State::Waiting; });
            return stop_ || waiting != slots_.end();
        });
        if (stop_) {
            return;
        }
        waiting->state = State::Working;
        Member* member = waiting->member.get();
        lock.unlock();
        Decode(*inflater, *member);
        lock.lock();
        // Only a member that is done leaves the slots: this one is still there, maybe moved.
        for (Slot& slot : slots_) {
            if (slot.member.get() == member) {
                slot.state = State::Done;
            }
        }
        done_.notify_all();
    }
}

void GzipMemberPool::Decode(Inflater& inflater, Member& member)
{
    member.decoded = false;
    member.data.clear();
    if (member.body.size() < kTrailerSize) {
        return;
    }
    const unsigned char* trailer = member.body.data() + member.body.size() - kTrailerSize;
    const uint32_t length = Platform::LittleEndian::Read32(trailer + 4);
    // Deflate gives at most 1032 bytes for each byte it takes: a length beyond that cannot be
    // right, and no room is taken for it.
    if (length > kMaxData || length > uint64_t{1032} * member.body.size()) {
        return;
    }
    // One byte more than the trailer names: data beyond its length shows as that byte filled.
    member.data.resize(static_cast<size_t>(length) + 1);
    inflater.Reset();
    const unsigned char* in = member.body.data();
    size_t inLength = member.body.size();
    unsigned char* out = member.data.data();
    size_t room = member.data.size();
    for (;;) {
        const size_t inBefore = inLength;
        const size_t roomBefore = room;
        Inflater::Result result = inflater.Inflate(in, inLength, out, room);
        if (result == Inflater::Result::NeedInput && inLength == 0 && inflater.HoldsInput()) {
            result = inflater.InflateAtEnd(out, room);
        }
        if (result == Inflater::Result::End) {
            break;
        }
        const bool moved = inLength != inBefore || room != roomBefore;
        if (result != Inflater::Result::NeedInput || inLength == 0 || !moved) {
            member.data.clear();
            return;  // damaged, cut, or more data than the trailer names
        }
    }
    unsigned char takenBack[Inflater::kMaxTakeBack];
    const size_t after = inLength + inflater.TakeBack(takenBack);
    const size_t decoded = member.data.size() - room;
    if (after != kTrailerSize || decoded != length || inflater.OutputLength() != length ||
        inflater.OutputCrc() != Platform::LittleEndian::Read32(trailer)) {
        member.data.clear();
        return;
    }
    member.data.resize(decoded);
    member.decoded = true;
}

unsigned GzipMemberPool::ThreadsForThisMachine()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 2 ? std::min(cores - 2, kMaxThreads) : 0;
}

}  // namespace CoreSystem
