import { createContext, useContext, useState, type ButtonHTMLAttributes, type InputHTMLAttributes, type ReactNode, type Ref } from 'react';
import { countryName } from '../lib/countries';
import type { Language } from '../lib/language';
import { hiddenByStreamerMode, redactForStreamer } from '../lib/redact';
import { safeLinkUrl } from '../lib/sanitize';

export const StreamerModeContext = createContext(false);

export function useRedact(language: Language): (text: string) => string {
  const on = useContext(StreamerModeContext);
  return (text: string) => redactForStreamer(text, on, language);
}

// A path, address or key typed in, hidden in streamer mode; the browser neither fills nor checks it.
export function HiddenInput({ onText, ...rest }: Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'onChange'> & { onText: (text: string) => void }) {
  const on = useContext(StreamerModeContext);
  return <input {...rest} type={on ? 'password' : 'text'} autoComplete="off" spellCheck={false} onChange={(e) => onText(e.target.value)} />;
}

export function HiddenValue({ value, language }: { value: ReactNode; language: Language }) {
  const on = useContext(StreamerModeContext);
  return on ? <span className="hidden-value">{hiddenByStreamerMode[language]}</span> : <>{value}</>;
}

// A host and port; the host, from outside, cannot reorder the port beside it.
export function Address({ host, port }: { host: string; port: unknown }) {
  return (
    <>
      <bdi>{host}</bdi>:{String(port)}
    </>
  );
}

export const noCountry = { de: 'Land nicht angegeben', en: 'Country not specified', ru: 'Страна не указана' };

export function CountryLabel({ code, language, showName = false }: { code: unknown; language: Language; showName?: boolean }) {
  const name = countryName(code, language);
  if (!name) {
    return (
      <span className="country-label" aria-label={noCountry[language]} title={noCountry[language]}>
        —
      </span>
    );
  }
  const lower = String(code).trim().toLowerCase();
  return (
    <span className="country-label">
      <img className="flag" src={`/flags/${lower}.svg`} width={24} height={18} title={name} alt={showName ? '' : name} />
      {showName ? <span>{name}</span> : null}
    </span>
  );
}

export function initials(name: unknown): string {
  return [...String(name ?? '').trim()].slice(0, 2).join('').toUpperCase();
}

export function ServerEmblem({ server, large = false }: { server: { iconUrl?: unknown; name?: unknown }; large?: boolean }) {
  const url = safeLinkUrl(server.iconUrl, true);
  const [failed, setFailed] = useState<string | undefined>(undefined);
  const className = large ? 'server-emblem large' : 'server-emblem';
  if (url && failed !== url) {
    return (
      <span className={className}>
        <img src={url} alt="" loading="lazy" referrerPolicy="no-referrer" onError={() => setFailed(url)} />
      </span>
    );
  }
  return (
    <span className={className} aria-hidden="true">
      {initials(server.name)}
    </span>
  );
}

// A button that starts work. While the work runs it says it is disabled (aria-disabled) and
// ignores presses, but keeps the focus: a disabled button would drop the focus to the page body,
// where a screen reader starts again at the top and a dialog's Escape no longer arrives.
// `disabled` stays for reasons other than the work (nothing selected, nothing to remove …).
export function WorkButton({
  working,
  disabled = false,
  onClick,
  ref,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { working: boolean; ref?: Ref<HTMLButtonElement> }) {
  const inactive = working || disabled;
  return (
    <button
      type="button"
      ref={ref}
      {...rest}
      aria-disabled={inactive ? true : undefined}
      disabled={disabled && !working ? true : undefined}
      onClick={inactive ? undefined : onClick}
    />
  );
}
