import { useContext, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { accountTexts } from '../i18n/settings';
import { AccountController, type AccountView } from '../lib/account';
import type { Language } from '../lib/language';
import { StreamerModeContext, WorkButton } from './common';
import { useAnnounce } from './useAnnounce';

export function AccountPanel({ language, openExternal }: { language: Language; openExternal: (address: string) => void }) {
  const t = accountTexts[language];
  const streamer = useContext(StreamerModeContext);
  const [view, setView] = useState<AccountView>({ status: null, checking: true, failed: false, signedOutLocally: false });
  const controller = useRef<AccountController | null>(null);
  const openRef = useRef(openExternal);
  openRef.current = openExternal;
  const say = useAnnounce(language);
  // Set by a button: its failure is told. The checks the panel makes by itself stay quiet.
  const asked = useRef(false);
  useEffect(() => {
    if (view.failed && asked.current) say(accountTexts[language].failed, 'assertive');
    if (!view.checking) asked.current = false;
  }, [view.failed, view.checking, say, language]);
  const act = (action: () => void) => {
    asked.current = true;
    action();
  };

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
  const waiting = status?.state === 'waiting';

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
        </>
      ) : null}
      {!profile && waiting ? <p id="account-waiting">{t.waiting}</p> : null}
      {/* Sign in, Cancel and Sign out replace one another as the account changes: one button in one
          place, so the focus stays on it and moves with the work. */}
      <div className="button-row">
        {profile ? (
          <WorkButton className="btn-refresh" working={view.checking} onClick={() => act(() => void controller.current?.query())}>
            {t.refresh}
          </WorkButton>
        ) : null}
        <WorkButton
          key="account-action"
          className={profile || waiting ? 'btn-refresh' : 'btn-join'}
          id={profile ? 'account-logout' : waiting ? 'account-cancel' : 'account-login'}
          working={view.checking}
          onClick={() => act(() => void (profile ? controller.current?.signOut() : waiting ? controller.current?.cancel() : controller.current?.signIn(language)))}
        >
          {profile ? t.logout : waiting ? t.cancel : `${t.login} ↗`}
        </WorkButton>
      </div>
      {view.checking ? <p className="muted">{t.checking}</p> : null}
      {view.failed ? (
        <p className="alert" id="account-failed">
          {t.failed}
        </p>
      ) : null}
      {status?.state === 'expired' ? <p className="muted">{t.expired}</p> : null}
      {view.signedOutLocally ? <p className="muted">{t.logoutLocal}</p> : null}
      <p className="muted">{t.separate}</p>
    </section>
  );
}
