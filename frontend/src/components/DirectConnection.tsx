import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { connectionTexts } from '../i18n/connection';
import { WorkButton } from './common';
import { ConnectionDisplay } from './ConnectionDisplay';
import { ConnectionForm } from './ConnectionForm';
import { ConnectionSplash } from './ConnectionSplash';
import { useDirectConnection, type ConnectionInputs } from './useDirectConnection';
import { useOperationAnnouncements } from './useOperationAnnouncements';
import type { ConnectionMode } from './useServerOperation';

export type { ConnectionMode };

interface Props extends ConnectionInputs {
  onOptions: () => void;
  // Where the visible part goes; the component itself stays mounted in one place.
  container: HTMLElement | null;
}

export function DirectConnection(props: Props) {
  const { selected, language, mode } = props;
  const t = connectionTexts[language];
  const c = useDirectConnection(props);
  const { op } = c;
  const { busy } = op;
  useOperationAnnouncements(op, language);

  const display = <ConnectionDisplay op={op} language={language} />;
  const splash = op.splashServer ? (
    <ConnectionSplash
      server={op.splashServer}
      language={language}
      progress={op.progress}
      busy={busy}
      failure={op.failure}
      status={op.status.say(t)}
      overall={op.overall}
      returnFocus={op.focusBeforeRun.current}
      onClose={op.closeSplash}
    />
  ) : null;

  const place = (ui: ReactNode) => (
    <>
      {props.container ? createPortal(ui, props.container) : null}
      {splash}
    </>
  );

  if (mode === 'hidden') return splash;

  if (mode === 'player') {
    return place(
      <section className="connect-player panel">
        {c.offlineSelected ? <p className="note">{t.serverOffline}</p> : null}
        <div className="button-row">
          <WorkButton className="btn-join" id="connect-button" working={busy} disabled={!selected || c.offlineSelected} onClick={() => void c.run(true)}>
            {busy ? t.busy : `${t.simpleConnect} →`}
          </WorkButton>
          <button type="button" className="text-button" id="connect-options" disabled={busy} onClick={props.onOptions}>
            {t.options}
          </button>
        </div>
        {display}
      </section>,
    );
  }

  return place(<ConnectionForm c={c} language={language} display={display} />);
}
