#pragma once

// An owner check for tests: answers what the test sets, at once or when the test says so, and
// counts the questions.

#include "platform/owner/OwnerCheck.h"

#include <QPromise>

#include <memory>
#include <vector>

namespace vantrelle {

class FakeOwnerCheck final : public OwnerCheck {
  public:
    enum class Answer { consent, refusal, unavailable, later };

    explicit FakeOwnerCheck(Answer answer = Answer::consent) : answer_(answer) {}

    void setAnswer(Answer answer) { answer_ = answer; }
    int asked() const { return asked_; }

    QFuture<Outcome> check() override {
        ++asked_;
        switch (answer_) {
        case Answer::consent:
            return QtFuture::makeReadyFuture(Outcome::owner);
        case Answer::refusal:
            return QtFuture::makeReadyFuture(Outcome::refused);
        case Answer::unavailable:
            return QtFuture::makeReadyFuture(Outcome::unavailable);
        case Answer::later:
            break;
        }
        auto promise = std::make_shared<QPromise<Outcome>>();
        promise->start();
        waiting_.push_back(promise);
        return promise->future();
    }

    // Answers every check asked with `Answer::later`.
    void answerWaiting(bool consent) {
        for (auto& promise : waiting_) {
            promise->addResult(consent ? Outcome::owner : Outcome::refused);
            promise->finish();
        }
        waiting_.clear();
    }

  private:
    Answer answer_;
    int asked_ = 0;
    std::vector<std::shared_ptr<QPromise<Outcome>>> waiting_;
};

} // namespace vantrelle
