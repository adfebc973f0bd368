/** The assistant's round face among the web assets. */
export const MASCOT_FACE_IMAGE = '/assets/Tavik_Face-CqHYd9Ig.svg';

export function MascotAvatar({ size }: { size: number }) {
  return <img src={MASCOT_FACE_IMAGE} alt="" width={size} height={size} draggable={false} style={{ width: size, height: size }} />;
}
