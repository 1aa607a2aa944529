// A stream buffer whose device fails part of the way through: it serves its
// text once, and the next read throws, as DescriptorBuf does on a failed
// read, so the stream sets badbit.
#pragma once

#include <ios>
#include <streambuf>
#include <string>
#include <utility>

namespace forecasttest {

class FailingBuf : public std::streambuf {
public:
    explicit FailingBuf(std::string text) : text_(std::move(text)) {}

protected:
    int_type underflow() override {
        if (served_) throw std::ios_base::failure("device error");
        served_ = true;
        setg(text_.data(), text_.data(), text_.data() + text_.size());
        return traits_type::to_int_type(text_[0]);
    }

private:
    std::string text_;
    bool served_ = false;
};

}  // namespace forecasttest
