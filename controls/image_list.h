/*
 * Keeps images scaled to one size in the order they were added and emits Changed after each
 * addition, so a button holding the list can repaint.
 */
#pragma once

// A list of same-sized images that buttons draw by index.

#include <QImage>
#include <QObject>
#include <QSize>

#include <vector>

#include "platform/export.h"

namespace quillan::controls {

class QUILLAN_API TImageList : public QObject {
  Q_OBJECT
 public:
  explicit TImageList(QSize imageSize, QObject* parent = nullptr) : QObject(parent), FSize(imageSize) {}
  QSize ImageSize() const { return FSize; }
  int Count() const { return int(FImages.size()); }
  int Add(const QImage& image) {
    FImages.push_back(image.scaled(FSize));
    emit Changed();
    return Count() - 1;
  }
  // Throws std::out_of_range for an index outside 0 to Count() - 1.
  const QImage& Image(int index) const { return FImages.at(std::size_t(index)); }

 signals:
  void Changed();

 private:
  QSize FSize;
  std::vector<QImage> FImages;
};

}  // namespace quillan::controls
