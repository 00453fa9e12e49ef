#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

// Makes many records of one kind that a reader lists by the hundred thousand (the messages of a
// large file) in blocks of Count: each record is handed out as a shared pointer into its block,
// and the block goes once no record of it is held any more. A record so made takes its own size
// and no more, where one made alone carries a count block and the allocator's head besides.
// A block lives as long as its longest-held record, so this suits records that are kept and let
// go of together (a scan's lists). One thread makes the records; the pointers handed out may be
// copied and dropped on any thread.
template <class Record, std::size_t Count = 1024>
class RecordBlocks {
public:
    template <class... Args>
    std::shared_ptr<Record> make(Args&&... args) {
        if (!current_ || current_->made == Count) current_ = std::make_shared<Block>();
        Record* record = ::new (current_->slot(current_->made)) Record(std::forward<Args>(args)...);
        ++current_->made;
        return std::shared_ptr<Record>(current_, record);
    }

private:
    struct Block {
        Block() = default;
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block() {
            for (std::size_t i = 0; i < made; ++i) std::launder(reinterpret_cast<Record*>(slot(i)))->~Record();
        }
        void* slot(std::size_t i) { return storage + i * sizeof(Record); }

        alignas(Record) std::byte storage[Count * sizeof(Record)];
        std::size_t made = 0;
    };

    std::shared_ptr<Block> current_;
};
