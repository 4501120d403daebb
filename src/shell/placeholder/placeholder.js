// Shows what the native side answers to game_launch_status.
(function () {
  const out = document.getElementById('status');
  const bridge = window.__NOXAR__;
  if (!bridge) {
    out.textContent = 'error: bridge missing';
    out.dataset.state = 'error';
    return;
  }
  bridge.invoke('game_launch_status', {}).then(
    (status) => {
      out.textContent = JSON.stringify(status, null, 2);
      out.dataset.state = 'ok';
    },
    (error) => {
      out.textContent = 'error: ' + error;
      out.dataset.state = 'error';
    });
})();
