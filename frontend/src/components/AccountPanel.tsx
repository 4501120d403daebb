import { useContext, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { accountTexts } from '../i18n/settings';
import { AccountController, type AccountView } from '../lib/account';
import type { Language } from '../lib/language';
import { StreamerModeContext } from './common';

export function AccountPanel({ language, openExternal }: { language: Language; openExternal: (address: string) => void }) {
  const t = accountTexts[language];
  const streamer = useContext(StreamerModeContext);
  const [view, setView] = useState<AccountView>({ status: null, checking: true, failed: false, signedOutLocally: false });
  const controller = useRef<AccountController | null>(null);
  const openRef = useRef(openExternal);
  openRef.current = openExternal;

  useEffect(() => {
    const c = new AccountController(
      {
        invoke,
        open: (address) => openRef.current(address),
        setTimer: (fn, ms) => window.setTimeout(fn, ms),
        clearTimer: (handle) => window.clearTimeout(handle as number),
      },
      setView,
    );
    controller.current = c;
    c.start();
    return () => c.stop();
  }, []);

  const status = view.status;
  const profile = status?.profile ?? null;
  const hidden = (value: string) => (streamer ? t.hidden : value);
  const name = profile ? String(profile.displayName || profile.loginName || '') : '';

  return (
    <section className="account-panel" id="account-panel">
      <h3>{t.title}</h3>
      <p className="muted">{t.hint}</p>
      {profile ? (
        <>
          <p className="account-name">
            <strong>
              <bdi>{hidden(name)}</bdi>
            </strong>
          </p>
          <dl className="account-facts">
            <dt>{t.id}</dt>
            <dd>{hidden(String(profile.id ?? ''))}</dd>
            <dt>{t.email}</dt>
            <dd>
              <bdi>{hidden(profile.email ? String(profile.email) : '—')}</bdi>
            </dd>
            <dt>{t.discord}</dt>
            <dd>{hidden(profile.discordLinked === true ? t.yes : t.no)}</dd>
          </dl>
          {status?.state === 'offline' ? <p className="muted">{t.offline}</p> : null}
          {status?.remembered === false ? <p className="muted">{t.temporary}</p> : null}
          <div className="button-row">
            <button type="button" className="btn-refresh" disabled={view.checking} onClick={() => void controller.current?.query()}>
              {t.refresh}
            </button>
            <button type="button" className="btn-refresh" id="account-logout" disabled={view.checking} onClick={() => void controller.current?.signOut()}>
              {t.logout}
            </button>
          </div>
        </>
      ) : status?.state === 'waiting' ? (
        <>
          <p id="account-waiting">{t.waiting}</p>
          <button type="button" className="btn-refresh" id="account-cancel" disabled={view.checking} onClick={() => void controller.current?.cancel()}>
            {t.cancel}
          </button>
        </>
      ) : (
        <button type="button" className="btn-join" id="account-login" disabled={view.checking} onClick={() => void controller.current?.signIn(language)}>
          {t.login} ↗
        </button>
      )}
      {view.checking ? <p className="muted">{t.checking}</p> : null}
      {view.failed ? (
        <p className="alert" role="alert" id="account-failed">
          {t.failed}
        </p>
      ) : null}
      {status?.state === 'expired' ? <p className="muted">{t.expired}</p> : null}
      {view.signedOutLocally ? <p className="muted">{t.logoutLocal}</p> : null}
      <p className="muted">{t.separate}</p>
    </section>
  );
}
