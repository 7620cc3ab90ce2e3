#include "app/Library/AppError.h"

#include <QFileDevice>

#include <system_error>

namespace vantrelle {

AppError systemError(int error) {
    return AppError(QString::fromStdString(std::generic_category().message(error)));
}

AppError systemError(const QFileDevice& device) {
    return AppError(device.errorString());
}

} // namespace vantrelle
