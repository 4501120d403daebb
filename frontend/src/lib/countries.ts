// The officially assigned ISO 3166-1 alpha-2 codes: the countries the page names and shows a flag for.

import type { Language } from './language';

export const countryCodes: readonly string[] = (
  'ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bl bm bn bo bq ' +
  'br bs bt bv bw by bz ca cc cd cf cg ch ci ck cl cm cn co cr cu cv cw cx cy cz de dj dk dm ' +
  'do dz ec ee eg eh er es et fi fj fk fm fo fr ga gb gd ge gf gg gh gi gl gm gn gp gq gr gs ' +
  'gt gu gw gy hk hm hn hr ht hu id ie il im in io iq ir is it je jm jo jp ke kg kh ki km kn ' +
  'kp kr kw ky kz la lb lc li lk lr ls lt lu lv ly ma mc md me mf mg mh mk ml mm mn mo mp mq ' +
  'mr ms mt mu mv mw mx my mz na nc ne nf ng ni nl no np nr nu nz om pa pe pf pg ph pk pl pm ' +
  'pn pr ps pt pw py qa re ro rs ru rw sa sb sc sd se sg sh si sj sk sl sm sn so sr ss st sv ' +
  'sx sy sz tc td tf tg th tj tk tl tm tn to tr tt tv tw tz ua ug um us uy uz va vc ve vg vi ' +
  'vn vu wf ws ye yt za zm zw'
).trim().split(/\s+/);

const known = new Set(countryCodes);
const names = new Map<Language, Intl.DisplayNames | null>();

function displayNames(language: Language): Intl.DisplayNames | null {
  if (!names.has(language)) {
    try {
      names.set(language, new Intl.DisplayNames([language], { type: 'region' }));
    } catch {
      names.set(language, null);
    }
  }
  return names.get(language) ?? null;
}

export function isKnownCountry(code: unknown): boolean {
  return typeof code === 'string' && known.has(code.trim().toLowerCase());
}

export function countryName(code: unknown, language: Language): string | undefined {
  if (!isKnownCountry(code)) return undefined;
  try {
    const name = displayNames(language)?.of((code as string).trim().toUpperCase());
    return name || undefined;
  } catch {
    return undefined;
  }
}
