// Renders the launcher's landscape picture: a northern valley at dusk with layered mountain
// ridges, snow, mist and pines. Deterministic: the same bytes on every build.

import jpeg from 'jpeg-js';

type RGB = [number, number, number];

function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// 1-D value noise with octaves.
function ridge(width: number, seed: number, octaves: number, roughness: number): Float32Array {
  const random = rng(seed);
  const out = new Float32Array(width);
  let amplitude = 1;
  let period = width / 2.5;
  for (let o = 0; o < octaves; o++) {
    const points = Math.ceil(width / period) + 2;
    const values = Array.from({ length: points }, () => random() * 2 - 1);
    for (let x = 0; x < width; x++) {
      const p = x / period;
      const i = Math.floor(p);
      const f = p - i;
      const s = f * f * (3 - 2 * f);
      out[x] += amplitude * (values[i] * (1 - s) + values[i + 1] * s);
    }
    amplitude *= roughness;
    period /= 2.1;
  }
  return out;
}

const mix = (a: RGB, b: RGB, t: number): RGB => [
  a[0] + (b[0] - a[0]) * t,
  a[1] + (b[1] - a[1]) * t,
  a[2] + (b[2] - a[2]) * t,
];
const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

export function renderLandscape(width = 1600, height = 640, quality = 82): Uint8Array {
  const data = new Uint8Array(width * height * 4);
  const pixel: RGB[] = new Array(width * height);
  const skyTop: RGB = [11, 16, 20];
  const skyMid: RGB = [27, 42, 51];
  const glow: RGB = [199, 168, 117];

  // Sky with a warm glow low on the horizon and a pale moon.
  const moon = { x: width * 0.72, y: height * 0.2, r: height * 0.045 };
  for (let y = 0; y < height; y++) {
    const t = y / height;
    for (let x = 0; x < width; x++) {
      let c = mix(skyTop, skyMid, clamp01(t * 1.6));
      const horizon = Math.exp(-(((t - 0.55) / 0.16) ** 2)) * (0.55 + 0.45 * Math.exp(-(((x / width - 0.7) / 0.35) ** 2)));
      c = mix(c, glow, clamp01(horizon * 0.45));
      const d = Math.hypot(x - moon.x, y - moon.y);
      if (d < moon.r) c = mix(c, [232, 237, 239], 0.92);
      else c = mix(c, [225, 201, 159], clamp01(0.18 * Math.exp(-(d - moon.r) / (moon.r * 2.2))));
      pixel[y * width + x] = c;
    }
  }
  const stars = rng(7);
  for (let i = 0; i < 420; i++) {
    const x = Math.floor(stars() * width);
    const y = Math.floor(stars() * height * 0.45);
    const b = 0.25 + stars() * 0.6;
    pixel[y * width + x] = mix(pixel[y * width + x], [232, 237, 239], b * (1 - y / (height * 0.45)));
  }

  // Ridges from far to near: each lower, darker and rougher, with snow on the far ones.
  const layers = [
    { base: 0.42, amp: 0.16, seed: 11, color: [58, 78, 92] as RGB, snow: 0.55, mist: 0.5 },
    { base: 0.52, amp: 0.13, seed: 23, color: [40, 58, 70] as RGB, snow: 0.35, mist: 0.4 },
    { base: 0.63, amp: 0.1, seed: 37, color: [27, 42, 51] as RGB, snow: 0.12, mist: 0.3 },
    { base: 0.75, amp: 0.07, seed: 51, color: [17, 25, 32] as RGB, snow: 0, mist: 0.2 },
  ];
  for (const layer of layers) {
    const line = ridge(width, layer.seed, 6, 0.52);
    for (let x = 0; x < width; x++) {
      const top = Math.floor(height * (layer.base - layer.amp * line[x]));
      for (let y = Math.max(0, top); y < height; y++) {
        const depth = (y - top) / height;
        let c = mix(layer.color, [11, 16, 20], clamp01(depth * 1.4));
        if (layer.snow > 0 && depth < 0.05 * layer.snow * 3) {
          const slope = x > 0 ? line[x] - line[x - 1] : 0;
          c = mix(c, slope > 0 ? [205, 214, 219] : [150, 166, 176], clamp01(layer.snow * 1.3));
        }
        c = mix(c, [170, 194, 206], clamp01(layer.mist * Math.exp(-depth * 18) * 0.35));
        pixel[y * width + x] = c;
      }
    }
  }

  // Pines along the nearest slope.
  const pines = rng(97);
  const ground = ridge(width, 71, 4, 0.45);
  for (let i = 0; i < 140; i++) {
    const cx = Math.floor(pines() * width);
    const baseY = Math.floor(height * (0.9 - 0.05 * ground[cx]));
    const h = height * (0.08 + pines() * 0.12);
    const w = h * 0.28;
    for (let y = Math.floor(baseY - h); y < height; y++) {
      const k = (y - (baseY - h)) / h;
      const half = y < baseY ? w * k * (0.75 + 0.25 * Math.abs(Math.sin(k * 22))) : w * 0.08;
      for (let x = Math.floor(cx - half); x <= cx + half; x++) {
        if (x < 0 || x >= width || y < 0) continue;
        pixel[y * width + x] = [9, 13, 16];
      }
    }
  }

  // Gentle vignette.
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = y * width + x;
      const v = 1 - 0.35 * (((x / width - 0.5) * 1.6) ** 2 + ((y / height - 0.45) * 1.3) ** 2);
      const c = pixel[i];
      data[i * 4] = Math.round(clamp01((c[0] * v) / 255) * 255);
      data[i * 4 + 1] = Math.round(clamp01((c[1] * v) / 255) * 255);
      data[i * 4 + 2] = Math.round(clamp01((c[2] * v) / 255) * 255);
      data[i * 4 + 3] = 255;
    }
  }
  return jpeg.encode({ data, width, height }, quality).data;
}
