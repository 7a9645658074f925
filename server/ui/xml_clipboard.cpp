/*
 * Moves paste buffer blocks and plain text between the program and the system clipboard. Blocks
 * travel under the private format alone, so ordinary text on the clipboard is not mistaken for
 * one.
 */
#include "server/ui/xml_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "server/core/paste_buffer.h"

namespace quillan::server::ui {

QString XMLClipboardFormat() {
  static const QString format = QString::fromLatin1(kXMLClipboardMimeType);
  return format;
}

bool CopyPasteBuffer(std::unique_ptr<kzxml::TXML> Doc) {
  try {
    if (!Doc) return false;
    std::string block;
    // The block is complete before the clipboard is touched, so a failure here leaves the old
    // content in place.
    if (!PasteBufferBlock(*Doc, block)) return false;
    QClipboard* clip = QGuiApplication::clipboard();
    if (!clip) return false;
    auto* mime = new QMimeData();
    mime->setData(XMLClipboardFormat(), QByteArray(block.data(), static_cast<qsizetype>(block.size())));
    clip->clear();
    clip->setMimeData(mime);  // the clipboard owns it now
    return true;
  } catch (...) {
    return false;
  }
}

std::string ClipboardPasteBlock() {
  QClipboard* clip = QGuiApplication::clipboard();
  const QMimeData* mime = clip ? clip->mimeData() : nullptr;
  if (!mime || !mime->hasFormat(XMLClipboardFormat())) return {};
  QByteArray bytes = mime->data(XMLClipboardFormat());
  // The explicit size keeps any zero bytes in the block.
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void CopyTextToClipboard(const std::string& Text) {
  if (QClipboard* clip = QGuiApplication::clipboard()) {
    clip->clear();
    clip->setText(QString::fromStdString(Text));
  }
}

}  // namespace quillan::server::ui
