/*
 * Picks the named font family, or the system's general font without it, sized in pixels.
 */
#include "app/UiFont.h"

#include <QFontDatabase>

namespace app {

QFont UiFont(const QString& family, int pixelHeight) {
    QFont font =
        QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelHeight);
    return font;
}

}  // namespace app
