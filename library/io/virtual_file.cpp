// virtual_file.cpp - files as lists of byte ranges, and writing them out.
#include "virtual_file.h"

#include <algorithm>

namespace varnel {

std::optional<int> FileSet::open(const std::string& path) {
  auto f = platform::File::openRead(path);
  if (!f) return std::nullopt;
  files_.push_back(std::move(*f));
  paths_.push_back(path);
  return static_cast<int>(files_.size() - 1);
}

void FileSet::close(const std::string& path) {
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (paths_[i] == path) files_[i] = platform::File();
}

void VirtualFile::push(Piece p) {
  if (p.length == 0) return;
  size_ += p.length;
  if (!pieces_.empty()) {
    Piece& last = pieces_.back();
    if (last.kind == p.kind) {
      if (p.kind == Piece::Kind::Zeros) {
        last.length += p.length;
        return;
      }
      if ((p.kind == Piece::Kind::File && last.file == p.file) ||
          (p.kind == Piece::Kind::Bytes && last.bytes == p.bytes)) {
        if (last.offset + last.length == p.offset) {
          last.length += p.length;
          return;
        }
      }
    }
  }
  pieces_.push_back(std::move(p));
}

void VirtualFile::appendFile(int file, std::uint64_t offset, std::uint64_t length) {
  Piece p;
  p.kind = Piece::Kind::File;
  p.file = file;
  p.offset = offset;
  p.length = length;
  push(std::move(p));
}

void VirtualFile::appendZeros(std::uint64_t length) {
  Piece p;
  p.kind = Piece::Kind::Zeros;
  p.length = length;
  push(std::move(p));
}

void VirtualFile::appendBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  Piece p;
  p.kind = Piece::Kind::Bytes;
  p.length = bytes->size();
  p.bytes = std::move(bytes);
  push(std::move(p));
}

void VirtualFile::append(const VirtualFile& other) {
  for (const Piece& p : other.pieces_) push(p);
}

VirtualFile VirtualFile::slice(std::uint64_t from, std::uint64_t to) const {
  VirtualFile out;
  if (to <= from) return out;
  // The pieces it takes, counted first: one allocation for the list.
  std::size_t count = 1;  // and zeros past the end
  std::uint64_t start = 0;
  for (const Piece& p : pieces_) {
    if (start >= to) break;
    if (start + p.length > from) ++count;
    start += p.length;
  }
  out.pieces_.reserve(count);
  start = 0;
  for (const Piece& p : pieces_) {
    std::uint64_t end = start + p.length;
    if (end > from && start < to) {
      std::uint64_t a = std::max(start, from);
      std::uint64_t b = std::min(end, to);
      Piece q = p;
      q.offset = p.offset + (a - start);
      q.length = b - a;
      out.push(std::move(q));
    }
    start = end;
    if (start >= to) break;
  }
  if (to > std::max(from, size_)) out.appendZeros(to - std::max(from, size_));
  return out;
}

long long VirtualFile::readAt(FileSet& files, std::uint64_t offset, void* data,
                              std::size_t n) const {
  auto* out = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  std::uint64_t start = 0;
  for (const Piece& p : pieces_) {
    const std::uint64_t end = start + p.length;
    if (done == n) break;
    if (end > offset + done) {
      const std::uint64_t at = offset + done - start;  // inside this piece
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(p.length - at, n - done));
      switch (p.kind) {
        case Piece::Kind::File:
          if (files.file(p.file).readAt(p.offset + at, out + done, take) !=
              static_cast<long long>(take))
            return -1;
          break;
        case Piece::Kind::Zeros:
          std::fill(out + done, out + done + take, std::uint8_t{0});
          break;
        case Piece::Kind::Bytes:
          std::copy_n(p.bytes->data() + p.offset + at, take, out + done);
          break;
      }
      done += take;
    }
    start = end;
  }
  return static_cast<long long>(done);
}

void writeVirtual(OutStream& out, const VirtualFile& v, FileSet& files) {
  for (const Piece& p : v.pieces()) {
    switch (p.kind) {
      case Piece::Kind::File:
        out.copyFrom(files.file(p.file), p.offset, p.length);
        break;
      case Piece::Kind::Zeros:
        out.zeros(p.length);
        break;
      case Piece::Kind::Bytes:
        out.write(p.bytes->data() + p.offset, static_cast<std::size_t>(p.length));
        break;
    }
  }
}

namespace {

class VirtualSource final : public ByteSource {
 public:
  VirtualSource(const VirtualFile& content, FileSet& files) : content_(content), files_(files) {}
  std::uint64_t size() const override { return content_.size(); }
  long long readAt(std::uint64_t offset, void* data, std::size_t n) override {
    return content_.readAt(files_, offset, data, n);
  }

 private:
  const VirtualFile& content_;
  FileSet& files_;
};

}  // namespace

InStream readVirtual(const VirtualFile& content, FileSet& files) {
  return InStream::over(std::make_unique<VirtualSource>(content, files));
}

}  // namespace varnel
