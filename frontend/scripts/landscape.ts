// Renders the launcher's landscape picture: a northern valley under the moon, with layered
// mountain ridges, snow, mist and a pine forest. Deterministic: the same bytes on every build.

import jpeg from 'jpeg-js';

type RGB = readonly [number, number, number];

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

function smooth(line: Float32Array, radius: number): Float32Array {
  const out = new Float32Array(line.length);
  for (let x = 0; x < line.length; x++) {
    let sum = 0;
    let n = 0;
    for (let k = Math.max(0, x - radius); k <= Math.min(line.length - 1, x + radius); k++) {
      sum += line[k];
      n++;
    }
    out[x] = sum / n;
  }
  return out;
}

const clamp01 = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);

export function renderLandscape(width = 1600, height = 640, quality = 84): Uint8Array {
  const r = new Float32Array(width * height);
  const g = new Float32Array(width * height);
  const b = new Float32Array(width * height);
  const blend = (i: number, c: RGB, t: number) => {
    r[i] += (c[0] - r[i]) * t;
    g[i] += (c[1] - g[i]) * t;
    b[i] += (c[2] - b[i]) * t;
  };

  // Sky: dark above, a warm glow along the horizon, a pale moon with a halo.
  const moon = { x: width * 0.72, y: height * 0.2, r: height * 0.045 };
  for (let y = 0; y < height; y++) {
    const t = y / height;
    for (let x = 0; x < width; x++) {
      const i = y * width + x;
      r[i] = 11;
      g[i] = 16;
      b[i] = 20;
      blend(i, [27, 42, 51], clamp01(t * 1.6));
      const horizon = Math.exp(-(((t - 0.55) / 0.16) ** 2)) * (0.55 + 0.45 * Math.exp(-(((x / width - 0.7) / 0.35) ** 2)));
      blend(i, [199, 168, 117], clamp01(horizon * 0.45));
      const d = Math.hypot(x - moon.x, y - moon.y);
      if (d < moon.r) blend(i, [232, 237, 239], clamp01((moon.r - d) / 1.5) * 0.92);
      else blend(i, [225, 201, 159], 0.18 * Math.exp(-(d - moon.r) / (moon.r * 2.2)));
    }
  }
  const stars = rng(7);
  for (let n = 0; n < 420; n++) {
    const x = Math.floor(stars() * width);
    const y = Math.floor(stars() * height * 0.45);
    blend(y * width + x, [232, 237, 239], (0.25 + stars() * 0.6) * (1 - y / (height * 0.45)));
  }

  // Ridges from far to near: each lower and darker; the far ones carry snow on their heights.
  const layers = [
    { base: 0.42, amp: 0.16, seed: 11, color: [62, 82, 96] as RGB, snow: 1, mist: 0.5 },
    { base: 0.52, amp: 0.13, seed: 23, color: [42, 60, 72] as RGB, snow: 0.7, mist: 0.4 },
    { base: 0.63, amp: 0.1, seed: 37, color: [27, 42, 51] as RGB, snow: 0.3, mist: 0.3 },
    { base: 0.75, amp: 0.07, seed: 51, color: [17, 25, 32] as RGB, snow: 0, mist: 0.2 },
  ];
  for (const layer of layers) {
    const line = ridge(width, layer.seed, 6, 0.5);
    const broad = smooth(line, 24);
    let peak = 0;
    for (let x = 0; x < width; x++) peak = Math.max(peak, line[x]);
    for (let x = 0; x < width; x++) {
      const top = Math.max(0, Math.floor(height * (layer.base - layer.amp * line[x])));
      // Light from the moon's side, from the broad shape of the ridge only.
      const slope = broad[Math.min(width - 1, x + 1)] - broad[Math.max(0, x - 1)];
      const light = clamp01(0.5 + slope * 60);
      const snowDepth = layer.snow * clamp01((line[x] - peak * 0.2) / (peak * 0.8)) * height * 0.1;
      for (let y = top; y < height; y++) {
        const i = y * width + x;
        const depth = (y - top) / height;
        r[i] = layer.color[0];
        g[i] = layer.color[1];
        b[i] = layer.color[2];
        blend(i, [11, 16, 20], clamp01(depth * 1.4));
        blend(i, [170, 186, 196], light * 0.1);
        if (y - top < snowDepth) {
          const edge = clamp01((snowDepth - (y - top)) / 8);
          const snow: RGB = [130 + 90 * light, 146 + 80 * light, 158 + 72 * light];
          blend(i, snow, edge * 0.85);
        }
        blend(i, [170, 194, 206], layer.mist * Math.exp(-depth * 18) * 0.35);
      }
    }
  }

  // A dark forest floor with pines standing on it.
  const pines = rng(97);
  const ground = ridge(width, 71, 4, 0.45);
  for (let x = 0; x < width; x++) {
    const floor = Math.floor(height * (0.9 - 0.04 * ground[x]));
    for (let y = floor; y < height; y++) blend(y * width + x, [8, 12, 15], 1);
  }
  for (let n = 0; n < 150; n++) {
    const cx = Math.floor(pines() * width);
    const baseY = Math.floor(height * (0.91 - 0.04 * ground[cx]));
    const h = height * (0.08 + pines() * 0.13);
    const w = h * 0.26;
    for (let y = Math.max(0, Math.floor(baseY - h)); y < Math.min(height, baseY + 4); y++) {
      const k = (y - (baseY - h)) / h;
      const half = y < baseY ? w * k * (0.72 + 0.28 * Math.abs(Math.sin(k * 20))) : w * 0.1;
      for (let x = Math.max(0, Math.floor(cx - half)); x <= Math.min(width - 1, cx + half); x++) {
        blend(y * width + x, [8, 12, 15], 1);
      }
    }
  }

  // Gentle vignette, then the bytes.
  const data = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = y * width + x;
      const v = 1 - 0.35 * (((x / width - 0.5) * 1.6) ** 2 + ((y / height - 0.45) * 1.3) ** 2);
      data[i * 4] = Math.round(clamp01((r[i] * v) / 255) * 255);
      data[i * 4 + 1] = Math.round(clamp01((g[i] * v) / 255) * 255);
      data[i * 4 + 2] = Math.round(clamp01((b[i] * v) / 255) * 255);
      data[i * 4 + 3] = 255;
    }
  }
  return jpeg.encode({ data, width, height }, quality).data;
}
