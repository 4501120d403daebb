import { describe, expect, it } from 'vitest';
import { countryCodes, countryName } from './countries';

describe('countries', () => {
  it('knows the 249 assigned codes', () => {
    expect(countryCodes).toHaveLength(249);
    expect(new Set(countryCodes).size).toBe(249);
    expect(countryCodes.every((c) => /^[a-z]{2}$/.test(c))).toBe(true);
  });
  it('names a country in the interface language', () => {
    expect(countryName(' de ', 'de')).toBe('Deutschland');
    expect(countryName('DE', 'en')).toBe('Germany');
    expect(countryName('xk', 'en')).toBeUndefined();
    expect(countryName('EU', 'en')).toBeUndefined();
    expect(countryName('', 'en')).toBeUndefined();
  });
});
