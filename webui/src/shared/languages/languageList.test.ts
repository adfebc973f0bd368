import { LANGUAGES, STREAMING_LANGUAGE_CODES, languageDisplayName, streamingLanguageCode } from './languageList';

describe('language table', () => {
  it('holds 98 distinct lower-case names, english first, the rest sorted, 60 with a code', () => {
    expect(LANGUAGES).toHaveLength(98);
    expect(new Set(LANGUAGES).size).toBe(98);
    expect(LANGUAGES[0]).toBe('english');
    expect(LANGUAGES[97]).toBe('yoruba');
    expect([...LANGUAGES.slice(1)].sort()).toEqual(LANGUAGES.slice(1));
    for (const name of LANGUAGES) expect(name).toMatch(/^[a-z]+$/);
    expect(Object.keys(STREAMING_LANGUAGE_CODES)).toEqual(LANGUAGES);
    expect(Object.values(STREAMING_LANGUAGE_CODES).filter((c) => c !== null)).toHaveLength(60);
  });

  it.each([
    ['english', 'en'],
    ['cantonese', 'zh-HK'],
    ['mandarin', 'zh'],
    ['hebrew', 'he'],
    ['norwegian', 'no'],
    ['tagalog', 'tl'],
    ['albanian', 'multi'],
    ['welsh', 'multi'],
    ['', 'multi'],
    ['englsh', 'multi'],
    ['toString', 'multi'],
    ['constructor', 'multi'],
  ])('streamingLanguageCode(%j) is %j', (name, code) => {
    expect(streamingLanguageCode(name)).toBe(code);
  });

  it.each([
    ['english', 'English'],
    ['old_norse', 'Old Norse'],
    ['', ''],
    ['a__b', 'A  B'],
  ])('languageDisplayName(%j) is %j', (name, shown) => {
    expect(languageDisplayName(name)).toBe(shown);
  });
});
