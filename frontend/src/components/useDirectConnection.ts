import { useEffect, useRef, useState } from 'react';
import { errorText } from '../bridge';
import { connectionTexts } from '../i18n/connection';
import { isValidTarget, mergeStoredProfile, type ServerProfile } from '../lib/profiles';
import { serverKey, type ServerEntry } from '../lib/servers';
import { useProfileForm, type NumberField } from './useProfileForm';
import { useServerOperation, type OperationInputs } from './useServerOperation';

export interface ConnectionInputs extends Omit<OperationInputs, 'onTarget'> {
  onProfilesChange: (profiles: ServerProfile[]) => void;
}

// A selection from outside (or a fresh copy of it after a list reload) fills the form; the last
// results go once another server is selected.
function useSelectionInForm(selected: ServerEntry | null, op: ReturnType<typeof useServerOperation>, loadForm: (profile: ServerProfile) => void) {
  const lastSelectedKey = useRef<string | null>(null);
  useEffect(() => {
    if (!selected || op.isBusy()) return;
    loadForm(mergeStoredProfile(selected));
    const key = serverKey(selected);
    if (key !== lastSelectedKey.current) {
      op.clearResults();
      lastSelectedKey.current = key;
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected]);
}

// The connection panel's state: the form over the saved profiles, the server operation on it, and
// the selection from outside that fills the form. Any change to the form clears the last results.
export function useDirectConnection(inputs: ConnectionInputs) {
  const { selected, language } = inputs;
  const t = connectionTexts[language];
  const profile = useProfileForm(inputs.onProfilesChange);
  const { form, loadForm } = profile;
  const [buildDir, setBuildDir] = useState('');
  const op = useServerOperation({
    ...inputs,
    onTarget: (target) => {
      loadForm(target);
      profile.saveProfile(target);
    },
  });
  const { clearResults, showFailure } = op;

  useSelectionInForm(selected, op, loadForm);

  const save = () => {
    if (!isValidTarget(form)) {
      showFailure(t.invalid);
      return;
    }
    try {
      profile.saveProfile(form);
      op.setStatus({ say: (w) => w.saved });
      op.clearFailure();
    } catch (error) {
      showFailure(error);
    }
  };
  const remove = () => {
    try {
      profile.removeShown();
    } catch (error) {
      showFailure(errorText(error));
    }
  };
  const edit = (change: Partial<ServerProfile>) => {
    profile.edit(change);
    clearResults();
  };
  const editNumber = (field: NumberField, text: string) => {
    profile.editNumber(field, text);
    clearResults();
  };
  const chooseProfile = (index: string) => {
    const chosen = profile.profiles[Number(index)];
    if (index !== '' && chosen) {
      loadForm(chosen);
      clearResults();
    }
  };

  const { profiles, savedIndex, portRefused, numberText } = profile;
  return {
    op, form, profiles, savedIndex, portRefused, numberText, buildDir, setBuildDir, edit, editNumber, chooseProfile, save, remove,
    offlineSelected: selected?.serverStatus === 'offline',
    formIsSelected: selected !== null && serverKey(selected) === serverKey(form),
    run: (join: boolean) => op.run(join, form),
    importBuild: () => op.importBuild(buildDir, String(form.ip ?? '').trim()),
  };
}

export type DirectConnectionState = ReturnType<typeof useDirectConnection>;
