#pragma once

// An owner check for tests: answers what the test sets, at once or when the test says so, and
// counts the questions and the checks called off.

#include "platform/owner/OwnerCheck.h"

#include <QPromise>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace vantrelle {

class FakeOwnerCheck final : public OwnerCheck {
  public:
    // No answer yet: checks wait for `answerWaiting`.
    static constexpr std::nullopt_t later = std::nullopt;

    explicit FakeOwnerCheck(std::optional<Answer> answer = Outcome::owner)
        : answer_(std::move(answer)) {}

    void setAnswer(std::optional<Answer> answer) { answer_ = std::move(answer); }
    int asked() const { return asked_; }
    int cancelled() const { return cancelled_; }

    Asking check() override {
        ++asked_;
        if (answer_) return {QtFuture::makeReadyFuture(*answer_), [] {}};
        auto promise = std::make_shared<QPromise<Answer>>();
        promise->start();
        waiting_.push_back(promise);
        // A check called off still waits for the test's answer, which then comes late, as the
        // desktop's may.
        return {promise->future(), [this, promise, counted = false]() mutable {
                    if (!std::exchange(counted, true)) ++cancelled_;
                }};
    }

    // Answers every check asked while there was no answer.
    void answerWaiting(bool consent) {
        while (!waiting_.empty()) answerFirstWaiting(consent);
    }
    // Answers the first of them still waiting.
    void answerFirstWaiting(bool consent) {
        if (waiting_.empty()) return;
        waiting_.front()->addResult(Answer(consent ? Outcome::owner : Outcome::refused));
        waiting_.front()->finish();
        waiting_.pop_front();
    }

  private:
    std::optional<Answer> answer_;
    int asked_ = 0;
    int cancelled_ = 0;
    std::deque<std::shared_ptr<QPromise<Answer>>> waiting_;
};

} // namespace vantrelle
