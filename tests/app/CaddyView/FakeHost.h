#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/Caddy/CaddyHost.h"

namespace vantrelle {

// A host that keeps its selection and writes down every report, in order.
struct FakeHost : CaddyHost {
    int selected = 0;
    std::vector<std::string> log;
    std::vector<QUrl> takes; // files answered with true
    std::vector<CaddyMenuItem> items;
    // Runs on a new order, as a host that shows it at once does.
    std::function<void(const std::vector<std::string>&)> reordered;

    int selection() const override { return selected; }
    void setSelection(int index) override {
        selected = index;
        log.push_back("selection " + std::to_string(index));
    }
    void onPickUp(int index) override { log.push_back("pickUp " + std::to_string(index)); }
    void onPutBack() override { log.push_back("putBack"); }
    bool onDropFile(const QUrl& url) override {
        log.push_back("file " + url.toString().toStdString());
        for (const QUrl& t : takes)
            if (t == url) return true;
        return false;
    }
    void onDropLink(const QUrl& url) override {
        log.push_back("link " + url.toString().toStdString());
    }
    void onReorder(const std::vector<std::string>& ids) override {
        std::string line = "reorder";
        for (const auto& id : ids) line += " " + id;
        log.push_back(line);
        if (reordered) reordered(ids);
    }
    std::vector<CaddyMenuItem> menu() override {
        log.push_back("menu");
        return items;
    }
    void onEditLabel() override { log.push_back("editLabel"); }
};

} // namespace vantrelle
