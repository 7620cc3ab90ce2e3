#pragma once

// An owner check for tests: answers what the test sets, at once or when the test says so, and
// counts the questions.

#include "platform/owner/OwnerCheck.h"

#include <QPromise>

#include <memory>
#include <optional>
#include <vector>

namespace vantrelle {

class FakeOwnerCheck final : public OwnerCheck {
  public:
    // No answer yet: checks wait for `answerWaiting`.
    static constexpr std::nullopt_t later = std::nullopt;

    explicit FakeOwnerCheck(std::optional<Outcome> answer = Outcome::owner) : answer_(answer) {}

    void setAnswer(std::optional<Outcome> answer) { answer_ = answer; }
    int asked() const { return asked_; }

    QFuture<Outcome> check() override {
        ++asked_;
        if (answer_) return QtFuture::makeReadyFuture(*answer_);
        auto promise = std::make_shared<QPromise<Outcome>>();
        promise->start();
        waiting_.push_back(promise);
        return promise->future();
    }

    // Answers every check asked while there was no answer.
    void answerWaiting(bool consent) {
        for (auto& promise : waiting_) {
            promise->addResult(consent ? Outcome::owner : Outcome::refused);
            promise->finish();
        }
        waiting_.clear();
    }

  private:
    std::optional<Outcome> answer_;
    int asked_ = 0;
    std::vector<std::shared_ptr<QPromise<Outcome>>> waiting_;
};

} // namespace vantrelle
