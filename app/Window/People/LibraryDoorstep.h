#pragma once

// The Library's own doorstep, as the doorstep panel uses it.

#include "app/Window/People/DoorstepHost.h"

namespace vantrelle {

class Library;

class LibraryDoorstep final : public DoorstepHost {
  public:
    explicit LibraryDoorstep(Library& library) : library_(library) {}

    const std::vector<DoorstepDisk>& doorstep() const override;
    // A disk taken in is named in `arrived` and a failure put in `problem`: the main view
    // shows both, so the outcome is not needed here.
    void admit(const DoorstepDisk& waiting) override;
    void refuse(const DoorstepDisk& waiting) override;

  private:
    Library& library_;
};

} // namespace vantrelle
