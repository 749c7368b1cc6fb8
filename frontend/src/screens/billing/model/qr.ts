// A QR code comes from the native side as SVG text. It is only ever shown as a picture through a
// data: address: an <img> runs no script and loads nothing, so the text is never page markup.
export function svgImageUrl(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg.trim())}`;
}
