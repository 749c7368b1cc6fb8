// A payment QR code: always a picture in a 224-px square, never page markup.
export function QrImage({ src, alt }: { src: string; alt: string }) {
  return <img src={src} alt={alt} width={224} height={224} className="size-56 rounded-md bg-white p-2" />;
}
